/*
 * Tests the conversions between 16-bit samples and float levels. roundedSample rounds to the
 * nearest value, halves going to even, and saturates at the 16-bit range. levelOf divides by
 * fullScale, so that every sample comes back unchanged after a round trip.
 */
#include "platform/audio/samples.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <limits>

namespace voxquill {
namespace {

TEST(Samples, RoundToTheNearestHalvesToEvenAndSaturateAtTheEdges) {
    // The cases with halves going to even hold only under round-to-nearest, so the test first
    // checks that this mode is in effect.
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    const std::pair<double, std::int16_t> cases[] = {
        {0.0, 0},           {0.5, 0},           {1.5, 2},           {2.5, 2},           {-0.5, 0},
        {-1.5, -2},         {-2.5, -2},         {0.49999, 0},       {-0.50001, -1},     {32766.5, 32766},
        {32767.0, 32767},   {32767.4, 32767},   {32767.5, 32767},   {32768.0, 32767},   {1e9, 32767},
        {-32767.5, -32768}, {-32768.0, -32768}, {-32768.5, -32768}, {-32769.0, -32768}, {-1e9, -32768}};
    for (const auto& [value, sample] : cases) EXPECT_EQ(roundedSample(value), sample) << value;
}

TEST(Samples, LevelsAndSamplesGoBothWaysExactly) {
    EXPECT_EQ(levelOf(-32768), -1.0f);
    EXPECT_EQ(levelOf(16384), 0.5f);
    EXPECT_EQ(levelOf(32767), 32767.0f / 32768.0f);
    for (int sample = std::numeric_limits<std::int16_t>::min(); sample <= std::numeric_limits<std::int16_t>::max();
         ++sample) {
        const auto value = static_cast<std::int16_t>(sample);
        // All 65536 values are checked, so the round trip holds exactly for every sample.
        ASSERT_EQ(roundedSample(levelOf(value) * fullScale), value);
    }
    // A level of full scale or beyond is the most a sample holds.
    EXPECT_EQ(roundedSample(1.0f * fullScale), 32767);
    EXPECT_EQ(roundedSample(-1.5f * fullScale), -32768);
}

}  // namespace
}  // namespace voxquill
