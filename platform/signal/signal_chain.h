#pragma once

#include "platform/audio/samples.h"
#include "platform/signal/band.h"
#include "platform/signal/conditional_denoiser.h"
#include "platform/signal/rising_gain.h"

#include <string>

namespace voxquill {

// What live audio goes through before the engine takes its features. It
// cannot be looked ahead: it is denoised once its first seconds prove noisy,
// its gain rises slowly towards the nominal peak, and its band is told once,
// so the decoder can go on from what suits narrow-band audio. One live
// stream.
// Fails: null, with `error` the user's line, when a step cannot be set up
// (conditional_denoiser.h).
// Owns: takes `buffer` borrowed for the call; what `pass` and `drain`
// return is the chain's own, valid until the next call.
// Threads: one at a time.
class LiveChain {
public:
    LiveChain();

    // The audio to decode for `buffer`. Null when a step cannot be set up.
    const Samples* pass(const Samples& buffer, std::string& error);

    // Whether the buffer just passed told that the audio is narrow band;
    // true after one buffer of the stream at most.
    bool foundNarrowBand() const { return foundNarrowBand_; }

    // The rest the chain holds back, once the audio has ended.
    const Samples& drain();

private:
    void watchBand(const Samples& buffer);

    BandMeter bandMeter_;
    bool bandTold_ = false;
    bool foundNarrowBand_ = false;
    LiveConditionalDenoiser denoiser_;
    RisingGain gain_;
    Samples out_;
};

}  // namespace voxquill
