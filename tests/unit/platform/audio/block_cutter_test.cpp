/*
 * Tests BlockCutter's two ways of cutting a stream into blocks of a fixed size: one returns a copy
 * of each whole block, the other hands a pointer to each whole block to a callback. The same
 * randomly split stream goes to both. Whatever the split, each must give the stream's leading
 * whole blocks in order and keep the leftover samples in rest().
 */
#include "platform/audio/block_cutter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace voxquill {
namespace {

Samples countingSamples(std::size_t count) {
    Samples samples(count);
    // The longest stream is 20·512+256 = 10496 samples, below 30000, so every value is distinct
    // and any lost, repeated or reordered sample shows.
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>(i % 30000);
    return samples;
}

// The stream cut at random into pieces of 0 to 3 blocks' length.
std::vector<Samples> randomPieces(const Samples& stream, std::size_t block, std::mt19937& random) {
    // Lengths start at 0, so empty pieces are fed too, and go up to three blocks, so one piece can
    // finish several blocks at once.
    std::uniform_int_distribution<std::size_t> length(0, 3 * block);
    std::vector<Samples> pieces;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t end = std::min(stream.size(), at + length(random));
        pieces.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    return pieces;
}

// However the stream comes, both ways of cutting give its samples in order,
// in whole blocks, and the rest is what no block took.
TEST(BlockCutter, TheBlocksAreTheSameHoweverTheStreamCame) {
    // A fixed seed makes any failing split repeat on the next run.
    std::mt19937 random(3);
    for (const std::size_t block : {1u, 7u, 160u, 512u}) {
        // Half a block past 20 whole blocks: for block 7 that is 143 samples, 20 blocks with a
        // rest of 3; for block 1, block/2 is 0 and the rest is empty.
        const Samples stream = countingSamples(20 * block + block / 2);
        for (int round = 0; round < 20; ++round) {
            BlockCutter copying(block);
            BlockCutter borrowing(block);
            Samples copied;
            Samples borrowed;
            for (const Samples& piece : randomPieces(stream, block, random)) {
                for (const Samples& whole : copying.cut(piece)) {
                    ASSERT_EQ(whole.size(), block);
                    copied.insert(copied.end(), whole.begin(), whole.end());
                }
                borrowing.cut(piece.data(), piece.size(),
                              [&](const std::int16_t* whole) { borrowed.insert(borrowed.end(), whole, whole + block); });
            }
            const std::size_t blocked = stream.size() - stream.size() % block;
            EXPECT_EQ(copied, Samples(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(blocked))) << block;
            EXPECT_EQ(borrowed, copied) << block;
            EXPECT_EQ(copying.rest(), Samples(stream.begin() + static_cast<std::ptrdiff_t>(blocked), stream.end()));
            EXPECT_EQ(borrowing.rest(), Samples(stream.begin() + static_cast<std::ptrdiff_t>(blocked), stream.end()));
        }
    }
}

}  // namespace
}  // namespace voxquill
