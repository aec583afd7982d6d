#pragma once

#include "platform/neural/compute_pool.h"
#include "platform/neural/whisper_model.h"

#include <cstddef>
#include <vector>

namespace voxquill::neural {

// The arithmetic the model is made of, on row-major float arrays. Every
// function reads and writes only the arrays it is given, which the caller
// keeps; `pool` spreads the work over the engine's threads.
// Fails: throws std::bad_alloc when memory runs out (failure.h);
// softmaxRows and addInPlace never.
// Owns: takes every array, `pool` and the model's weights borrowed for the
// call.
// Threads: the caller's thread only (the one that owns the pool).

// out (rows × linear.outputs) = in (rows × linear.inputs) · weightᵀ + bias.
void applyLinear(ComputePool& pool, const Linear& linear, const float* in, std::size_t rows, float* out);

// Each row of `rows` × width normalised to mean 0 and variance 1 (plus a
// small epsilon), then scaled by gamma and shifted by beta, into `out`.
void layerNorm(ComputePool& pool, const Norm& norm, const float* in, std::size_t rows, std::size_t width, float* out);

// x ← 0.5·x·(1 + erf(x/√2)), in place.
void gelu(ComputePool& pool, float* values, std::size_t count);

// Each row of `rows` × width replaced by its softmax; -infinity counts as 0.
void softmaxRows(float* values, std::size_t rows, std::size_t width);

// The arrays a layer works in, each written whole before it is read: kept
// from layer to layer of one pass so that the memory is not asked of the
// system, and cleared by it, again each time. The caller's.
// Threads: one at a time.
struct LayerScratch {
    std::vector<float> normed;
    std::vector<float> queryKeyValue;
    std::vector<float> attended;
    std::vector<float> hidden;
};

// The feed-forward block both stacks end their layers with: x (rows ×
// width) += out(gelu(in(norm(x)))).
void addFeedForward(ComputePool& pool, const Norm& norm, const Linear& in, const Linear& out, std::vector<float>& x,
                    std::size_t rows, LayerScratch& scratch);

// values[i] += add[i].
void addInPlace(float* values, const float* add, std::size_t count);

}  // namespace voxquill::neural
