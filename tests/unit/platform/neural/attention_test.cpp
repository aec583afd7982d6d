/*
 * Checks the attention kernels against slow sums done in double precision. combineRows is tested
 * over many row counts and widths, with its vectors given either as floats or as half-precision
 * bits, each against its own reference sum. selfAttention runs on a two-thread pool over 300
 * positions and 2 heads, and its output must match attendHead called once per whole head.
 * randomValues seeds its generator, so every run gets the same inputs.
 */
#include "platform/neural/attention.h"

#include "platform/neural/half_floats.h"
#include "platform/neural/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace voxquill::neural {
namespace {

// The seed fixes the draw, so failures repeat. spread is the standard deviation of a normal
// distribution centred on zero.
std::vector<float> randomValues(std::size_t count, float spread, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> value(0.0f, spread);
    std::vector<float> values(count);
    for (float& x : values) x = value(random);
    return values;
}

TEST(CombineRows, EveryRowIsItsCoefficientsSumOfTheVectorsFromFloatsOrHalves) {
    // Widths and row counts that leave tails of every vector loop.
    for (std::size_t rows : {1u, 3u, 8u, 11u}) {
        for (std::size_t width : {5u, 16u, 37u, 53u, 70u}) {
            const std::size_t count = 23;
            // coefficients are rows × count, row-major: row m's weights for the count vectors
            // start at m*count. vectors are count × width, with vector j at j*width.
            const std::vector<float> coefficients = randomValues(rows * count, 1.0f, 1);
            const std::vector<float> vectors = randomValues(count * width, 1.0f, 2);
            std::vector<std::uint16_t> halves(vectors.size());
            // The halves path is checked against the decoded halves, not the floats, because
            // rounding to half precision changes the values by far more than 1e-4.
            floatsToHalves(vectors.data(), vectors.size(), reinterpret_cast<unsigned char*>(halves.data()));
            // Both outputs are prefilled with -1, so any element the call never writes fails the
            // comparison.
            std::vector<float> fromFloats(rows * width, -1.0f);
            std::vector<float> fromHalves(rows * width, -1.0f);
            // The same call is made twice: once with float vectors, and once with a null float
            // pointer and the halves as the extra last argument. The 0.5 is the factor that the
            // expected sums below also apply.
            combineRows({coefficients.data(), count, rows, vectors.data(), width, count, width, fromFloats.data(),
                         width, 0.5f});
            combineRows({coefficients.data(), count, rows, nullptr, width, count, width, fromHalves.data(), width,
                         0.5f, reinterpret_cast<const unsigned char*>(halves.data())});
            for (std::size_t m = 0; m < rows; ++m) {
                for (std::size_t i = 0; i < width; ++i) {
                    // The sums are kept in double, so the reference's own rounding is far below
                    // the 1e-4 tolerance.
                    double exact = 0;
                    double ofHalves = 0;
                    for (std::size_t j = 0; j < count; ++j) {
                        exact += 0.5 * coefficients[m * count + j] * vectors[j * width + i];
                        ofHalves += 0.5 * coefficients[m * count + j] * halfToFloat(halves[j * width + i]);
                    }
                    // The streamed rows, width and m identify which case failed.
                    ASSERT_NEAR(fromFloats[m * width + i], exact, 1e-4) << rows << " " << width << " " << m;
                    ASSERT_NEAR(fromHalves[m * width + i], ofHalves, 1e-4) << rows << " " << width << " " << m;
                }
            }
        }
    }
}

TEST(SelfAttention, TheEncodersAttentionSharedOutByHeadAndBlockIsEachHeadsWhole) {
    const std::size_t positions = 300;  // a whole block of queries and a partial one
    const std::size_t width = 128;
    const std::size_t heads = 2;
    // Each position's row holds query, key and value side by side, each width floats wide. The row
    // stride is therefore 3*width, and the offsets width and 2*width select key and value.
    const std::vector<float> qkv = randomValues(positions * 3 * width, 1.0f, 3);
    std::vector<float> out(positions * width);
    ComputePool pool(2);
    selfAttention(pool, qkv.data(), positions, width, heads, out.data());
    std::vector<float> expected(positions * width);
    // Each of the 2 heads owns 64 adjacent columns of query, key, value and output.
    const std::size_t headWidth = width / heads;
    for (std::size_t head = 0; head < heads; ++head) {
        const std::size_t column = head * headWidth;
        // Each head reads query, key and value shifted by its column, all with stride 3*width. It
        // writes the output at the same column with stride width, comparing 300 queries against
        // 300 keys of width 64.
        attendHead({qkv.data() + column, 3 * width, qkv.data() + width + column, qkv.data() + 2 * width + column,
                    3 * width, expected.data() + column, width},
                   positions, positions, headWidth, -1);
    }
    // This is the largest absolute difference anywhere in the output.
    double worst = 0;
    for (std::size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(double(out[i]) - expected[i]));
    // Only the order of the sums may differ; a misplaced head or block is
    // off by the values themselves.
    EXPECT_LT(worst, 1e-4);
}

}  // namespace
}  // namespace voxquill::neural
