/*
 * Implements the model's float arithmetic on row-major arrays and splits each call's work into
 * parts that the ComputePool runs. Linear maps are split by output blocks, layer norm by rows and
 * GELU by fixed runs of elements. applyLinear widens half-float weights part by part for the float
 * product, unless the layer has a quantized form, which does its own multiply. addFeedForward
 * chains norm, linear, gelu and linear through the caller's LayerScratch.
 */
#include "platform/neural/tensor_ops.h"

#include "platform/neural/float_product.h"
#include "platform/neural/half_floats.h"
#include "platform/neural/vector_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace voxquill::neural {

namespace {

// Outputs of a linear map shared among threads in blocks of this many, so
// each thread's part stays large enough for the library's kernels.
constexpr std::size_t outputsPerBlock = 128;
// Added to the variance before the square root, so a row of equal values (variance 0) is divided
// by sqrt(1e-5) and not by 0.
constexpr float normEpsilon = 1e-5f;
// Elements a thread takes at a time in element-wise work.
constexpr std::size_t elementsPerPart = 1 << 16;

}  // namespace

void applyLinear(ComputePool& pool, const Linear& linear, const float* in, std::size_t rows, float* out) {
    if (linear.quantized)
        return linear.quantized->multiply(pool, in, rows, linear.bias.empty() ? nullptr : linear.bias.data(), out);
    // Blocks are rounded up: 1500 outputs make 12 blocks. With 8 threads, part 0 takes block 0
    // (outputs 0–127), part 1 takes blocks 1–2 (128–383), and part 7 takes blocks 10–11, clipped
    // to end at 1500.
    const std::size_t blocks = (linear.outputs + outputsPerBlock - 1) / outputsPerBlock;
    const std::size_t threads = pool.threads();
    const std::size_t parts = std::min(blocks, threads);
    pool.run(parts, [&](std::size_t part) {
        const std::size_t first = blocks * part / parts * outputsPerBlock;
        const std::size_t last = std::min(linear.outputs, blocks * (part + 1) / parts * outputsPerBlock);
        if (first >= last) return;
        // The library multiplies floats: this part's weight rows, widened.
        std::vector<float> weight((last - first) * linear.inputs);
        halvesToFloats(linear.weight + halfBytes * first * linear.inputs, weight.size(), weight.data());
        const float* bias = linear.bias.empty() ? nullptr : linear.bias.data() + first;
        // Passing out + first with a row stride of linear.outputs puts this part's results only in
        // columns first to last of every output row.
        multiply({{in, linear.inputs}, {weight.data(), linear.inputs}, true, rows, last - first, linear.inputs, 1.0f,
                  bias, out + first, linear.outputs});
    });
}

void layerNorm(ComputePool& pool, const Norm& norm, const float* in, std::size_t rows, std::size_t width, float* out) {
    const std::size_t parts = std::min<std::size_t>(rows, pool.threads());
    pool.run(parts, [&](std::size_t part) {
        // Rows are split evenly: 10 rows over 4 parts give rows 0–1, 2–4, 5–6 and 7–9.
        for (std::size_t row = rows * part / parts; row < rows * (part + 1) / parts; ++row) {
            const float* x = in + row * width;
            float* y = out + row * width;
            // The sums are kept in double so that rounding over a long row does not shift the
            // mean; the variance is taken around that mean in a second pass.
            double sum = 0;
            for (std::size_t i = 0; i < width; ++i) sum += x[i];
            const auto mean = static_cast<float>(sum / static_cast<double>(width));
            double squares = 0;
            for (std::size_t i = 0; i < width; ++i) squares += static_cast<double>((x[i] - mean) * (x[i] - mean));
            const float scale =
                1.0f / std::sqrt(static_cast<float>(squares / static_cast<double>(width)) + normEpsilon);
            for (std::size_t i = 0; i < width; ++i) y[i] = (x[i] - mean) * scale * norm.gamma[i] + norm.beta[i];
        }
    });
}

void gelu(ComputePool& pool, float* values, std::size_t count) {
    // Rounded up: 100000 values make 2 parts, and the second part takes the last 34464.
    const std::size_t parts = (count + elementsPerPart - 1) / elementsPerPart;
    pool.run(parts, [&](std::size_t part) {
        const std::size_t first = part * elementsPerPart;
        geluInPlace(values + first, std::min(count, first + elementsPerPart) - first);
    });
}

void softmaxRows(float* values, std::size_t rows, std::size_t width) {
    for (std::size_t row = 0; row < rows; ++row) softmaxInPlace(values + row * width, width);
}

void addFeedForward(ComputePool& pool, const Norm& norm, const Linear& in, const Linear& out, std::vector<float>& x,
                    std::size_t rows, LayerScratch& scratch) {
    scratch.normed.resize(x.size());
    // out.outputs is x's width, since `out` maps the hidden size back to it.
    layerNorm(pool, norm, x.data(), rows, out.outputs, scratch.normed.data());
    scratch.hidden.resize(rows * in.outputs);
    applyLinear(pool, in, scratch.normed.data(), rows, scratch.hidden.data());
    gelu(pool, scratch.hidden.data(), scratch.hidden.size());
    // The block's output goes back into scratch.normed, because the first linear map has already
    // consumed the normed input.
    applyLinear(pool, out, scratch.hidden.data(), rows, scratch.normed.data());
    addInPlace(x.data(), scratch.normed.data(), x.size());
}

void addInPlace(float* values, const float* add, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) values[i] += add[i];
}

}  // namespace voxquill::neural
