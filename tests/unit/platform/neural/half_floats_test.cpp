#include "platform/neural/half_floats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace voxquill::neural {
namespace {

TEST(HalfFloats, EveryHalfComesBackFromItsFloatAndTheVectorPathsAgreeWithOneAtATime) {
    std::vector<std::uint16_t> halves;
    for (std::uint32_t bits = 0; bits <= 0xffff; ++bits) {
        const auto half = static_cast<std::uint16_t>(bits);
        const float value = halfToFloat(half);
        if (std::isnan(value)) continue;
        EXPECT_EQ(floatToHalf(value), half) << bits;
        halves.push_back(half);
    }
    // An odd count, so the vector loops leave a tail.
    halves.pop_back();
    std::vector<float> floats(halves.size());
    halvesToFloats(reinterpret_cast<const unsigned char*>(halves.data()), halves.size(), floats.data());
    std::vector<std::uint16_t> back(halves.size());
    floatsToHalves(floats.data(), floats.size(), reinterpret_cast<unsigned char*>(back.data()));
    for (std::size_t i = 0; i < halves.size(); ++i) {
        ASSERT_EQ(floats[i], halfToFloat(halves[i])) << i;
        ASSERT_EQ(back[i], halves[i]) << i;
    }
}

TEST(HalfFloats, FloatsRoundToTheNearestHalfTiesToEvenAndOverflowToInfinity) {
    const float one = 1.0f;
    const float step = std::ldexp(1.0f, -10);  // between halves just above 1
    EXPECT_EQ(floatToHalf(one + step * 0.49f), floatToHalf(one));
    EXPECT_EQ(floatToHalf(one + step * 0.51f), floatToHalf(one + step));
    EXPECT_EQ(floatToHalf(one + step * 0.5f), floatToHalf(one));                  // tie: to the even one
    EXPECT_EQ(floatToHalf(one + step * 1.5f), floatToHalf(one + step * 2.0f));    // tie: to the even one
    EXPECT_EQ(floatToHalf(-2.0f), 0xc000);
    EXPECT_EQ(floatToHalf(65504.0f), 0x7bff);
    EXPECT_EQ(floatToHalf(65520.0f), 0x7c00);  // halfway to the next power: rounds up, past the largest
    EXPECT_EQ(floatToHalf(-1e9f), 0xfc00);
    EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -24)), 0x0001);  // the smallest subnormal
    EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -26)), 0x0000);  // below half of it
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(std::numeric_limits<float>::quiet_NaN()))));
}

}  // namespace
}  // namespace voxquill::neural
