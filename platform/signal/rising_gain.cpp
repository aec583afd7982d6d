/*
 * Raises quiet audio block by block: the loudest sample heard so far sets a target gain, and the
 * gain then climbs towards that target by one factor per sample.
 */
#include "platform/signal/rising_gain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace voxquill {

RisingGain::RisingGain(double peak, double mostGain, double doublingSeconds)
    : peak_(peak), mostGain_(mostGain), risePerSample_(std::exp2(1.0 / (doublingSeconds * recognizerSampleRate))) {}

double RisingGain::target() const {
    if (loudest_ == 0) return mostGain_;
    return std::clamp(peak_ * 32767.0 / loudest_, 1.0, mostGain_);
}

void RisingGain::apply(Samples& samples) {
    for (std::int16_t sample : samples) loudest_ = std::max(loudest_, std::abs(static_cast<int>(sample)));
    const double most = target();
    // The drop happens before the loop, so a louder sample in this block is never raised past the
    // new target.
    gain_ = std::min(gain_, most);
    for (std::int16_t& sample : samples) {
        gain_ = std::min(gain_ * risePerSample_, most);
        sample = roundedSample(sample * gain_);
    }
}

}  // namespace voxquill
