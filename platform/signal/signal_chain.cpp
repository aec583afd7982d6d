#include "platform/signal/signal_chain.h"

#include "platform/signal/signal_settings.h"

namespace voxquill {

LiveChain::LiveChain() : gain_(level::nominalPeak, level::mostGain, level::liveGainDoublingSeconds) {}

const Samples* LiveChain::pass(const Samples& buffer, std::string& error) {
    watchBand(buffer);
    const Samples* denoised = denoiser_.pass(buffer, error);
    if (denoised == nullptr) return nullptr;
    out_ = *denoised;
    gain_.apply(out_);
    return &out_;
}

const Samples& LiveChain::drain() {
    foundNarrowBand_ = false;
    out_ = denoiser_.drain();
    gain_.apply(out_);
    return out_;
}

// The band is told once the first second with sound in the band has come;
// then the meter is done.
void LiveChain::watchBand(const Samples& buffer) {
    foundNarrowBand_ = false;
    if (bandTold_) return;
    bandMeter_.add(buffer.data(), buffer.size());
    if (!bandMeter_.canTell()) return;
    bandTold_ = true;
    foundNarrowBand_ = bandMeter_.isNarrowBand();
}

}  // namespace voxquill
