#pragma once

#include "platform/audio/samples.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voxquill {

// Cuts a stream of 16 kHz samples into pieces that can be decoded apart from
// one another: once a piece is `pieceSamples` long, it ends in the middle of
// the quietest `pauseSamples` (whole 10-ms frames, one at least) of the
// `searchSamples` that follow, which in speech is a pause between phrases,
// so no word is cut in two. One stream.
// Fails: never.
// Owns: keeps what is not yet a piece; the pieces are the caller's.
// Threads: one at a time.
class PauseSplitter {
public:
    PauseSplitter(std::size_t pieceSamples, std::size_t searchSamples, std::size_t pauseSamples);

    // Adds samples, borrowed for the call; the pieces they complete are
    // appended to `pieces`.
    void append(const std::int16_t* samples, std::size_t count, std::vector<Samples>& pieces);

    // What is left at the end of the stream (may be empty).
    Samples rest();

private:
    std::size_t quietestCut() const;

    std::size_t pieceSamples_;
    std::size_t searchSamples_;
    std::size_t pauseFrames_;
    Samples buffer_;
};

}  // namespace voxquill
