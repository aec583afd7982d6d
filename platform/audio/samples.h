#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace voxquill {

// The one form audio takes on its way to the recognizer: 16 kHz mono signed
// 16-bit samples, whatever the recording or the pipe held. Constants and
// pure functions.
// Fails: never.
// Threads: any.
constexpr int recognizerSampleRate = 16000;
using Samples = std::vector<std::int16_t>;

// Audio is measured in frames of 10 ms: its power, its pauses, the
// denoiser's steps.
constexpr std::size_t frameSamples = recognizerSampleRate / 100;

// Full scale: a sample is a level in [-1, 1) times this.
constexpr float fullScale = 32768.0f;

// A sample as a level, in [-1, 1).
inline float levelOf(std::int16_t sample) {
    return sample / fullScale;
}

// A sample value worked out in floating point (a level times fullScale, a
// sample times a gain), rounded to the nearest sample in the current
// rounding mode (halves to even by default) and saturated at the most a
// sample holds. `value` is a number, never NaN.
inline std::int16_t roundedSample(double value) {
    return static_cast<std::int16_t>(std::clamp(std::nearbyint(value), -32768.0, 32767.0));
}

}  // namespace voxquill
