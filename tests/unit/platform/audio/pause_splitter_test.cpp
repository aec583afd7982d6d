/*
 * Tests PauseSplitter, which is given a minimum piece length, a search length and a pause length,
 * and cuts a growing stream inside silent stretches. Loud noise with half-second silent gaps is
 * fed in chunks of several sizes. The tests check where the cuts fall, how long the pieces are
 * when there is no pause, and that the pieces and the rest joined give back the input.
 */
#include "platform/audio/pause_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace voxquill {
namespace {

constexpr std::size_t second = 16000;
// Every gap is 8000 zero samples long, so each one holds a full 4800-sample pause.
constexpr std::size_t pause = 4800;  // 300 ms

// Loud noise with silent gaps of 0.5 s starting at the given offsets.
Samples speechWithGaps(std::size_t length, const std::vector<std::size_t>& gaps) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> loud(-12000, 12000);
    Samples samples(length);
    for (auto& sample : samples) sample = static_cast<std::int16_t>(loud(random));
    for (std::size_t gap : gaps) {
        for (std::size_t i = gap; i < gap + second / 2 && i < length; ++i) samples[i] = 0;
    }
    return samples;
}

// Feeds `samples` in pieces of `chunk`, and returns the pieces and the rest.
std::vector<Samples> split(const Samples& samples, std::size_t chunk, std::size_t piece, std::size_t search) {
    PauseSplitter splitter(piece, search, pause);
    std::vector<Samples> pieces;
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        // The last chunk is cut to what remains, so the length need not be a multiple of `chunk`.
        splitter.append(samples.data() + at, std::min(chunk, samples.size() - at), pieces);
    }
    // The rest is appended even when it is empty, so the last entry is always what no cut took.
    pieces.push_back(splitter.rest());
    return pieces;
}

Samples joined(const std::vector<Samples>& pieces) {
    Samples all;
    for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

TEST(PauseSplitter, CutsInsideThePausesAndLosesNothing) {
    // Gaps at 12.3 s, 26 s and 38.5 s; pieces of 10 s, each cut within the 5 s after.
    const std::vector<std::size_t> gaps = {12 * second + 4800, 26 * second, 38 * second + 8000};
    const Samples samples = speechWithGaps(50 * second, gaps);
    // Chunk 1 feeds one sample at a time and 800000 feeds all 50 s at once; the cuts must not
    // depend on how the stream arrives.
    for (std::size_t chunk : {1u, 2047u, 8192u, 800000u}) {
        const auto pieces = split(samples, chunk, 10 * second, 5 * second);
        ASSERT_EQ(pieces.size(), 4u) << "chunk " << chunk;
        std::size_t end = 0;
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            end += pieces[i].size();
            // Each cut must fall inside its gap. The first piece reaches 10 s and its search runs
            // to 15 s, so it cuts in the gap at 12.3 s. The next reaches about 22.3 s and searches
            // to about 27.8 s, so it cuts at 26 s, and the same holds for the gap at 38.5 s.
            EXPECT_GE(end, gaps[i]) << "cut " << i << " chunk " << chunk;
            EXPECT_LE(end, gaps[i] + second / 2) << "cut " << i << " chunk " << chunk;
        }
        EXPECT_EQ(joined(pieces), samples) << "chunk " << chunk;
    }
}

TEST(PauseSplitter, KeepsPiecesWithinBoundsWithoutAnyPause) {
    const Samples samples = speechWithGaps(60 * second, {});
    const auto pieces = split(samples, 4096, 10 * second, 5 * second);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        // With no pause, each cut lands between the minimum of 10 s and the end of the search at
        // 15 s.
        EXPECT_GE(pieces[i].size(), 10 * second);
        EXPECT_LE(pieces[i].size(), 15 * second);
    }
    EXPECT_LT(pieces.back().size(), 15 * second);
    EXPECT_EQ(joined(pieces), samples);
}

TEST(PauseSplitter, LeavesAShortRecordingWhole) {
    // At 14 s the recording is shorter than a piece plus its search (15 s), and no cut is made,
    // not even at the 11 s gap that lies inside the search.
    const Samples samples = speechWithGaps(14 * second, {3 * second, 11 * second});
    const auto pieces = split(samples, 2048, 10 * second, 5 * second);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], samples);
}

}  // namespace
}  // namespace voxquill
