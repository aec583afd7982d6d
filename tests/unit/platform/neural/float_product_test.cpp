/*
 * Checks multiply, a strided matrix product with a scale and an optional bias, against sums done
 * in double precision. It also checks that concurrent calls on a ComputePool give results
 * bit-identical to one call alone. checkAgainstSums pads every row stride past its width and fills
 * the output with a sentinel. A stride mistaken for a width, or a write past a row's n columns,
 * then fails.
 */
#include "platform/neural/float_product.h"

#include "platform/neural/compute_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace voxquill::neural {
namespace {

// Seeded unit-spread normal values, so every run multiplies the same operands.
std::vector<float> randomValues(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> value(0.0f, 1.0f);
    std::vector<float> values(count);
    for (float& x : values) x = value(random);
    return values;
}

// The operands sit inside wider rows, as one head's slice of the attention's
// rows does, so a stride taken for a width reads another column's values.
struct Case {
    // The output is m rows of n columns, each a sum of k terms. With transposeB, b is stored as n
    // rows of k; otherwise it is k rows of n.
    std::size_t m, n, k;
    bool transposeB;
    bool biased;
};

void checkAgainstSums(const Case& c) {
    // Each stride exceeds its row by a different amount (3, 5, 2), so using the wrong one lands on
    // another value. For example, k=64 gives an a stride of 67.
    const std::size_t aStride = c.k + 3, bStride = (c.transposeB ? c.k : c.n) + 5, outStride = c.n + 2;
    const std::size_t bRows = c.transposeB ? c.n : c.k;
    const std::vector<float> a = randomValues(c.m * aStride, 1);
    const std::vector<float> b = randomValues(bRows * bStride, 2);
    const std::vector<float> bias = randomValues(c.n, 3);
    // The sentinel fills the padding columns past n, which multiply must leave alone.
    const float untouched = 1234.5f;
    std::vector<float> out(c.m * outStride, untouched);
    const float scale = 0.125f;
    // The expected value below is scale*(sum + bias): the bias is added before scaling, not after.
    multiply({{a.data(), aStride}, {b.data(), bStride}, c.transposeB, c.m, c.n, c.k, scale,
              c.biased ? bias.data() : nullptr, out.data(), outStride});
    for (std::size_t row = 0; row < c.m; ++row) {
        for (std::size_t col = 0; col < outStride; ++col) {
            const float got = out[row * outStride + col];
            if (col >= c.n) {
                ASSERT_EQ(got, untouched) << "wrote past the row at " << row << "," << col;
                continue;
            }
            double sum = 0;
            for (std::size_t i = 0; i < c.k; ++i) {
                // This picks b's element for term i and column col by layout: row col of the
                // transposed form, or row i of the plain one.
                const float bValue = c.transposeB ? b[col * bStride + i] : b[i * bStride + col];
                sum += double(a[row * aStride + i]) * bValue;
            }
            const double expected = scale * (sum + (c.biased ? bias[col] : 0.0));
            // The tolerance grows with sqrt(k), as the float rounding of k terms accumulates. For
            // example, k=64 gives 8e-4 + 1e-5.
            ASSERT_NEAR(got, expected, 1e-4 * std::sqrt(double(c.k)) + 1e-5) << row << "," << col;
        }
    }
}

TEST(FloatProduct, StridedOperandsEitherWayRoundWithScaleAndBiasMatchTheirSums) {
    for (bool transposeB : {true, false})
        for (bool biased : {true, false}) checkAgainstSums({37, 21, 64, transposeB, biased});
    // Sizes past the library's blocking, with tails in every dimension.
    checkAgainstSums({257, 70, 130, true, false});
    // A single output row with 513 columns, a plain untransposed b and a bias.
    checkAgainstSums({1, 513, 17, false, true});
}

TEST(FloatProduct, ManyThreadsAtOnceEachGetTheirOwnProduct) {
    // The engine's threads multiply heads of one layer at the same moment,
    // sharing the made products and each using its own scratchpad.
    const std::size_t m = 64, n = 48, k = 32;
    const std::vector<float> a = randomValues(m * k, 4);
    const std::vector<float> b = randomValues(n * k, 5);
    std::vector<float> reference(m * n);
    // The reference is one call on this thread. The copies below must equal it exactly, so
    // concurrent calls may neither disturb one another nor change the order of their sums.
    multiply({{a.data(), k}, {b.data(), k}, true, m, n, k, 1.0f, nullptr, reference.data(), n});
    const std::size_t parts = 16;
    std::vector<std::vector<float>> outs(parts, std::vector<float>(m * n));
    ComputePool pool(4);
    // 16 parts run on 4 threads, and each part writes only its own output vector. Any interference
    // between simultaneous calls therefore shows up as a difference.
    pool.run(parts, [&](std::size_t part) {
        multiply({{a.data(), k}, {b.data(), k}, true, m, n, k, 1.0f, nullptr, outs[part].data(), n});
    });
    for (const std::vector<float>& out : outs) EXPECT_EQ(out, reference);
}

}  // namespace
}  // namespace voxquill::neural
