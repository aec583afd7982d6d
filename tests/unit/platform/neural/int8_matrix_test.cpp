/*
 * Tests Int8Matrix, built by fromHalves from half-precision weights, against a double-precision
 * product of the same decoded halves. The weights are small (spread 0.05) and the inputs have unit
 * spread. fromHalves must succeed before multiply runs over a ComputePool for several row counts,
 * with and without bias. A second test requires each output row to be bit-identical whether the
 * row is computed alone on one thread or among others on three. quantizeRow is tested on its own
 * for its step, its rounding and its all-zero case.
 */
#include "platform/neural/int8_matrix.h"

#include "platform/neural/half_floats.h"
#include "platform/neural/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace voxquill::neural {
namespace {

// Weights are stored output-major: row n holds the inputs weights feeding output n, so at(n, k)
// reads n*inputs + k.
struct HalfMatrix {
    std::size_t outputs;
    std::size_t inputs;
    std::vector<std::uint16_t> halves;

    float at(std::size_t n, std::size_t k) const { return halfToFloat(halves[n * inputs + k]); }
    // These are the raw bytes of the halves, the form fromHalves reads.
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(halves.data()); }
};

HalfMatrix randomMatrix(std::size_t outputs, std::size_t inputs, std::mt19937& random) {
    std::normal_distribution<float> value(0.0f, 0.05f);
    HalfMatrix matrix{outputs, inputs, std::vector<std::uint16_t>(outputs * inputs)};
    // The weights are rounded to half precision once, here. The reference product therefore uses
    // exactly the weights the quantized matrix is built from.
    for (auto& half : matrix.halves) half = floatToHalf(value(random));
    return matrix;
}

// rows × inputs floats, row-major, drawn from the caller's generator so each call gets fresh
// values.
std::vector<float> randomRows(std::size_t rows, std::size_t inputs, std::mt19937& random) {
    std::normal_distribution<float> value(0.0f, 1.0f);
    std::vector<float> in(rows * inputs);
    for (float& x : in) x = value(random);
    return in;
}

// Each output against the float product: quantizing both sides to 127
// steps a row leaves each term off by at most half a step of each.
void expectNearTheFloatProduct(const HalfMatrix& matrix, const std::vector<float>& in, std::size_t rows,
                               const std::vector<float>& bias, const std::vector<float>& out) {
    for (std::size_t m = 0; m < rows; ++m) {
        float largestIn = 0;
        // This is the row's largest input magnitude, which fixes its quantization step.
        for (std::size_t k = 0; k < matrix.inputs; ++k) largestIn = std::max(largestIn, std::abs(in[m * matrix.inputs + k]));
        for (std::size_t n = 0; n < matrix.outputs; ++n) {
            // An empty bias vector means no bias.
            double exact = bias.empty() ? 0.0 : bias[n];
            float largestWeight = 0;
            for (std::size_t k = 0; k < matrix.inputs; ++k) {
                exact += static_cast<double>(in[m * matrix.inputs + k]) * matrix.at(n, k);
                largestWeight = std::max(largestWeight, std::abs(matrix.at(n, k)));
            }
            // Rounding errors of opposite signs mostly cancel: a bound a
            // tenth of the worst case still fails any misplaced row or scale.
            const double bound = 0.1 * static_cast<double>(matrix.inputs) * largestIn * largestWeight / 127.0;
            ASSERT_NEAR(out[m * matrix.outputs + n], exact, bound) << "row " << m << " output " << n;
        }
    }
}

TEST(Int8Matrix, ProductsMatchTheFloatProductForAnyRowsAndAPartialLastBlock) {
    std::mt19937 random(7);
    // 700 outputs: a whole block of 512 and a last one of 188.
    const HalfMatrix matrix = randomMatrix(700, 96, random);
    std::string error;
    const auto quantized = Int8Matrix::fromHalves(matrix.bytes(), matrix.outputs, matrix.inputs, error);
    ASSERT_TRUE(quantized) << error;
    std::vector<float> bias(matrix.outputs);
    // The bias differs by output (0 to 0.06, repeating every 7 outputs), so a bias added to the
    // wrong output fails.
    for (std::size_t n = 0; n < bias.size(); ++n) bias[n] = 0.01f * static_cast<float>(n % 7);
    ComputePool pool(2);
    // Each row count gets new inputs from the same seeded generator, so the runs stay repeatable.
    for (std::size_t rows : {1u, 5u, 37u}) {
        const std::vector<float> in = randomRows(rows, matrix.inputs, random);
        std::vector<float> out(rows * matrix.outputs);
        // out is rows × outputs, row-major, which is how expectNearTheFloatProduct reads it.
        quantized->multiply(pool, in.data(), rows, bias.data(), out.data());
        expectNearTheFloatProduct(matrix, in, rows, bias, out);
    }
}

TEST(Int8Matrix, ARowIsTheSameAloneOrAmongOthersAndOnAnyNumberOfThreads) {
    std::mt19937 random(11);
    const HalfMatrix matrix = randomMatrix(600, 64, random);
    std::string error;
    const auto quantized = Int8Matrix::fromHalves(matrix.bytes(), matrix.outputs, matrix.inputs, error);
    ASSERT_TRUE(quantized) << error;
    const std::vector<float> in = randomRows(6, matrix.inputs, random);
    ComputePool one(1);
    ComputePool three(3);
    std::vector<float> together(6 * matrix.outputs);
    // Six rows are computed at once on three threads, without bias.
    quantized->multiply(three, in.data(), 6, nullptr, together.data());
    for (std::size_t m = 0; m < 6; ++m) {
        std::vector<float> alone(matrix.outputs);
        // Each row computed alone on one thread must match exactly, not just nearly. A row's
        // quantization and sums therefore cannot depend on the other rows or on how work is split
        // among threads.
        quantized->multiply(one, in.data() + m * matrix.inputs, 1, nullptr, alone.data());
        for (std::size_t n = 0; n < matrix.outputs; ++n)
            ASSERT_EQ(alone[n], together[m * matrix.outputs + n]) << m << " " << n;
    }
}

TEST(QuantizeRow, TheLargestMagnitudeIs127AndZerosStayZeros) {
    std::vector<float> row(37);
    // The values run from 0.5 down to 0.5 - 0.03*36 = -0.58. The largest magnitude is the last, so
    // the step should be 0.58/127.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = 0.5f - 0.03f * static_cast<float>(i);
    std::vector<std::int8_t> integers(row.size());
    // The returned scale is the step: integers[i]*scale approximates row[i].
    const float scale = quantizeRow(row.data(), row.size(), integers.data());
    float largest = 0;
    for (float x : row) largest = std::max(largest, std::abs(x));
    EXPECT_FLOAT_EQ(scale, largest / 127.0f);
    EXPECT_EQ(integers.back(), -127);  // 0.5 - 1.08: the largest magnitude, in the tail
    for (std::size_t i = 0; i < row.size(); ++i)
        EXPECT_NEAR(integers[i] * scale, row[i], scale / 2 + 1e-6f) << i;
    std::vector<float> zeros(40, 0.0f);
    std::vector<std::int8_t> none(zeros.size(), 5);
    // An all-zero row gets a step of 1 rather than 0. Every integer must be overwritten with 0;
    // the prefilled 5s show whether each was written.
    EXPECT_EQ(quantizeRow(zeros.data(), zeros.size(), none.data()), 1.0f);
    for (std::int8_t q : none) EXPECT_EQ(q, 0);
}

}  // namespace
}  // namespace voxquill::neural
