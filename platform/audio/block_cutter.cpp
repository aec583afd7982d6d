/*
 * Copying form of the template cut: each whole block it reports is copied into its own vector, in
 * order; rest hands over the leftover and leaves it empty.
 */
#include "platform/audio/block_cutter.h"

#include <algorithm>
#include <utility>

namespace voxquill {

BlockCutter::BlockCutter(std::size_t blockSamples) : blockSamples_(std::max<std::size_t>(1, blockSamples)) {}

std::vector<Samples> BlockCutter::cut(const Samples& piece) {
    std::vector<Samples> blocks;
    cut(piece.data(), piece.size(),
        [&](const std::int16_t* block) { blocks.emplace_back(block, block + blockSamples_); });
    return blocks;
}

Samples BlockCutter::rest() {
    return std::exchange(pending_, {});
}

}  // namespace voxquill
