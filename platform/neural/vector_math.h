#pragma once

#include <cstddef>
#include <cstdint>

namespace voxquill::neural {

// Element-wise and small-batch arithmetic on the widest vectors the
// processor has, chosen when first called (AVX-512, AVX2 or SSE2).
// Fails: never.
// Owns: takes every array borrowed for the call.
// Threads: any.

// x ← e^x for `count` values (glibc's vector exp, within 4 ulp).
void expInPlace(float* values, std::size_t count);

// A row of scores replaced by its softmax; -infinity counts as 0, and a row
// of nothing else becomes zeros.
void softmaxInPlace(float* values, std::size_t count);

// x ← 0.5·x·(1 + erf(x/√2)), the exact GELU (glibc's vector erf).
void geluInPlace(float* values, std::size_t count);

// out[m][n] = scale · (Σk in[m][k] · weight[n][k]) + bias[n] (0 without),
// for the m below `rows` (at most `mostBatchRows`) and the n from `first` to
// `last`, each weight row read once: the product of a few hidden states and
// a large weight, whose time goes in reading the weight. Each operand has
// its own row stride.
inline constexpr std::size_t mostBatchRows = 8;
struct BatchProduct {
    const float* in;
    std::size_t inStride;
    std::size_t rows;
    const float* weight;
    std::size_t weightStride;
    const float* bias;
    std::size_t inputs;
    float* out;
    std::size_t outStride;
    float scale = 1.0f;
};
void batchProduct(const BatchProduct& product, std::size_t first, std::size_t last);

// The `count` values as 8-bit integers, scaled so the largest magnitude is
// 127 and rounded to nearest (ties to even); returns the factor that turns
// the integers back into the values (1 for a row of zeros).
float quantizeRow(const float* values, std::size_t count, std::int8_t* integers);

// out[m] = scale · Σj coefficients[m][j] · vectors[j], for the m below
// `rows` and j below `count`, each out row `width` values (overwritten):
// rows of a few queries' weights over many vectors, each vector read once
// for all of them (attention's values; its scores against keys stored a
// head dimension to a row). Each operand has its own row stride. The
// vectors are `vectors`' floats, or, when `halfVectors` is set, the half
// floats there (unaligned allowed).
struct RowCombination {
    const float* coefficients;
    std::size_t coefficientStride;
    std::size_t rows;
    const float* vectors;
    std::size_t vectorStride;
    std::size_t count;
    std::size_t width;
    float* out;
    std::size_t outStride;
    float scale = 1.0f;
    const unsigned char* halfVectors = nullptr;
};
void combineRows(const RowCombination& combination);

}  // namespace voxquill::neural
