#pragma once

#include "platform/audio/samples.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace voxquill {

// Cuts a stream, in whatever pieces it comes, into blocks of one size, so
// that what is decided block by block falls on the same samples however the
// stream was cut. One stream.
// Fails: never.
// Owns: keeps what is left over; returns the caller's.
// Threads: one at a time.
class BlockCutter {
public:
    explicit BlockCutter(std::size_t blockSamples);

    // The whole blocks `piece` completes, in order; what is left over waits
    // for the next piece. Takes `piece` borrowed for the call.
    std::vector<Samples> cut(const Samples& piece);

    // The same, without copies where a block lies whole in `samples`: calls
    // `onBlock(const std::int16_t* block)` for each whole block, in order.
    // The block is borrowed for the call. Takes `samples` borrowed for the
    // call.
    template <typename OnBlock>
    void cut(const std::int16_t* samples, std::size_t count, OnBlock&& onBlock);

    // Once the stream has ended: what is left, shorter than a block.
    Samples rest();

private:
    std::size_t blockSamples_;
    Samples pending_;
};

template <typename OnBlock>
void BlockCutter::cut(const std::int16_t* samples, std::size_t count, OnBlock&& onBlock) {
    std::size_t at = 0;
    if (!pending_.empty()) {
        at = std::min(count, blockSamples_ - pending_.size());
        pending_.insert(pending_.end(), samples, samples + at);
        if (pending_.size() < blockSamples_) return;
        onBlock(static_cast<const std::int16_t*>(pending_.data()));
        pending_.clear();
    }
    for (; at + blockSamples_ <= count; at += blockSamples_) onBlock(samples + at);
    pending_.assign(samples + at, samples + count);
}

}  // namespace voxquill
