/*
 * Scaled dot-product attention for one head in three operand layouts, plus multi-head
 * self-attention spread over a pool. Each form scores queries against keys scaled by
 * 1/sqrt(headWidth), softmaxes each row, then weights the values by that row into out.
 */
#include "platform/neural/attention.h"

#include "platform/neural/float_product.h"
#include "platform/neural/tensor_ops.h"
#include "platform/neural/vector_math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace voxquill::neural {

namespace {

// Queries a part of the encoder's attention takes at once, which bounds its
// scores to this many rows.
constexpr std::size_t queriesPerPart = 256;

}  // namespace

void attendHead(const HeadOperands& operands, std::size_t queries, std::size_t keys, std::size_t headWidth,
                long causalStart) {
    // Written whole by the product before it is read: not cleared first.
    const std::unique_ptr<float[]> buffer(new float[queries * keys]);
    float* scores = buffer.get();
    // With headWidth 64 the scale is 0.125.
    const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
    multiply({{operands.queries, operands.queryStride}, {operands.keys, operands.keyStride}, true, queries, keys,
              headWidth, scale, nullptr, scores, keys});
    // A causalStart of 0 or more hides later keys. Row r sees keys 0 to causalStart + r: with
    // start 10, row 2 sees keys 0–12, and keys from 13 on get -infinity, which softmax turns into
    // zero weight.
    if (causalStart >= 0) {
        for (std::size_t row = 0; row < queries; ++row) {
            const std::size_t visible = static_cast<std::size_t>(causalStart) + row + 1;
            for (std::size_t key = visible; key < keys; ++key)
                scores[row * keys + key] = -std::numeric_limits<float>::infinity();
        }
    }
    softmaxRows(scores, queries, keys);
    // Values are read at keyStride, since keys and values share one row layout.
    multiply({{scores, keys}, {operands.values, operands.keyStride}, false, queries, headWidth, keys, 1.0f, nullptr,
              operands.out, operands.outStride});
}

void attendFewQueries(const HeadOperands& operands, std::size_t queries, std::size_t keys, std::size_t headWidth) {
    std::vector<float> scores(queries * keys);
    const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
    const BatchProduct product{
        operands.queries, operands.queryStride, queries, operands.keys, operands.keyStride, nullptr,
        headWidth,        scores.data(),        keys,    scale};
    batchProduct(product, 0, keys);
    softmaxRows(scores.data(), queries, keys);
    combineRows({scores.data(), keys, queries, operands.values, operands.keyStride, keys, headWidth, operands.out,
                 operands.outStride});
}

void attendTransposed(const TransposedHeadOperands& operands, std::size_t queries, std::size_t keys,
                      std::size_t headWidth) {
    std::vector<float> scores(queries * keys);
    const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
    // Keys here come laid out by dimension (keysByDimension), so scores are built by combineRows
    // rather than multiply.
    combineRows({operands.queries, operands.queryStride, queries, nullptr, keys, headWidth, keys, scores.data(), keys,
                 scale, operands.keysByDimension});
    softmaxRows(scores.data(), queries, keys);
    combineRows({scores.data(), keys, queries, nullptr, operands.valueStride, keys, headWidth, operands.out,
                 operands.outStride, 1.0f, operands.values});
}

void selfAttention(ComputePool& pool, const float* qkv, std::size_t positions, std::size_t width, std::size_t heads,
                   float* out) {
    const std::size_t headWidth = width / heads;
    // Ceiling division: 600 positions give 3 parts of up to 256 queries, the last holding 88.
    const std::size_t blocks = (positions + queriesPerPart - 1) / queriesPerPart;
    pool.run(heads * blocks, [&](std::size_t part) {
        const std::size_t head = part / blocks;
        const std::size_t first = (part % blocks) * queriesPerPart;
        // The last part of a head takes only the positions left.
        const std::size_t count = std::min(queriesPerPart, positions - first);
        const std::size_t column = head * headWidth;
        // Each position's row holds queries, keys, then values, each width wide. Rows therefore
        // step 3*width, and a head's slice starts at column head*headWidth within each.
        const HeadOperands operands{
            qkv + first * 3 * width + column, 3 * width, qkv + width + column, qkv + 2 * width + column, 3 * width,
            out + first * width + column,     width};
        // Every part attends to all positions with no mask (-1), and each writes only its own rows
        // and head columns of out.
        attendHead(operands, count, positions, headWidth, -1);
    });
}

}  // namespace voxquill::neural
