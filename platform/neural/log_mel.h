#pragma once

#include <cstddef>
#include <vector>

namespace voxquill::neural {

// The neural model's front end: the log-mel spectrogram of 16 kHz mono audio
// in [-1, 1), as the model was trained on it (a 400-sample periodic Hann
// window every 160 samples over the audio centred by reflection, the power
// of each frame's spectrum through 80 Slaney-scale mel filters, log10,
// floored at 8 below the loudest value of the whole call, scaled to
// (L + 4) / 4).
struct LogMel {
    std::size_t frames = 0;     // 100 a second of audio
    std::vector<float> values;  // melBands rows of `frames` values each
};

inline constexpr std::size_t melBands = 80;
// The model hears 16 kHz audio.
inline constexpr std::size_t samplesPerSecond = 16000;

// Pure.
// Fails: never.
// Owns: takes `samples` borrowed for the call; returns the caller's.
// Threads: any.
LogMel logMelSpectrogram(const float* samples, std::size_t count);

}  // namespace voxquill::neural
