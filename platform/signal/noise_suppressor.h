#pragma once

#include "platform/audio/block_cutter.h"
#include "platform/audio/samples.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct SpeexPreprocessState_;

namespace voxquill {

// Takes steady background noise out of 16 kHz speech with speexdsp's
// preprocessor. Audio goes in as chunks of any size and comes out in order,
// each sample exactly once and in its place: the preprocessor's own delay is
// taken off. One suppressor serves one stream.
// Fails: null, with `error` the user's line (the out-of-resources line).
// Owns: the preprocessor's state, freed with it; the suppressor is the
// caller's; takes `samples` borrowed for the call and appends to the
// caller's `out`.
// Threads: one at a time.
class NoiseSuppressor {
public:
    // Null when the library cannot set one up (its memory ran out).
    static std::unique_ptr<NoiseSuppressor> create(std::string& error);

    ~NoiseSuppressor();
    NoiseSuppressor(const NoiseSuppressor&) = delete;
    NoiseSuppressor& operator=(const NoiseSuppressor&) = delete;

    // Appends to `out` what is ready: all that went in but the last few
    // milliseconds, which wait for the audio after them.
    void process(const std::int16_t* samples, std::size_t count, Samples& out);

    // Appends the rest at the end of the stream, pushed through by silence,
    // so that as many samples have come out as went in.
    void drain(Samples& out);

private:
    explicit NoiseSuppressor(SpeexPreprocessState_* state);
    void denoise(const std::int16_t* frame, Samples& out);

    SpeexPreprocessState_* state_;
    BlockCutter frames_;
    Samples frame_;  // the frame the preprocessor denoises in place
    std::size_t toSkip_;
    std::size_t samplesIn_ = 0;
    std::size_t samplesOut_ = 0;
};

}  // namespace voxquill
