#pragma once

#include <cstddef>

namespace voxquill::neural {

// Element-wise and small-batch arithmetic on the widest vectors the
// processor has, chosen when first called (AVX-512, AVX2 or SSE2). Arrays
// are the caller's, read and written during the call only; any thread,
// several at once.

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

}  // namespace voxquill::neural
