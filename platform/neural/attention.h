#pragma once

#include "platform/neural/compute_pool.h"

#include <cstddef>

namespace voxquill::neural {

// Scaled dot-product attention of every position to every other, head by
// head: `qkv` holds positions rows of queries, keys and values side by side
// (3 × width each); `out` gets positions rows of width, the heads side by
// side, the pool's threads doing the work.
// Fails: throws std::bad_alloc when memory runs out (failure.h).
// Owns: takes `pool` and every array borrowed for the call.
// Threads: the caller's thread only (the one that owns the pool).
void selfAttention(ComputePool& pool, const float* qkv, std::size_t positions, std::size_t width, std::size_t heads,
                   float* out);

// The head attentions below work on the caller's thread alone.
// Fails: throws std::bad_alloc when memory runs out (failure.h).
// Owns: take every array borrowed for the call.
// Threads: any.

// One head's attention of `queries` rows to `keys` rows: every query sees
// every key when `causalStart` is negative; otherwise query row r sees the
// keys up to index causalStart + r.
struct HeadOperands {
    const float* queries;
    std::size_t queryStride;
    const float* keys;
    const float* values;
    std::size_t keyStride;  // of keys and values alike
    float* out;
    std::size_t outStride;
};
void attendHead(const HeadOperands& operands, std::size_t queries, std::size_t keys, std::size_t headWidth,
                long causalStart);

// One head's attention of a few queries (at most mostBatchRows), all seeing
// the same `keys` keys, each key and value row read once for all of them:
// the decoder's step, where every query is a new token.
void attendFewQueries(const HeadOperands& operands, std::size_t queries, std::size_t keys, std::size_t headWidth);

// One head's attention of `queries` rows to `keys` keys stored a head
// dimension to a row (headWidth rows of `keys` half floats), their values a
// key to a row (half floats too): the decoder's attention to the audio,
// whose keys and values are made once a window, kept in half the memory and
// laid out so every step reads them once for all its queries.
struct TransposedHeadOperands {
    const float* queries;
    std::size_t queryStride;
    const unsigned char* keysByDimension;
    const unsigned char* values;
    std::size_t valueStride;
    float* out;
    std::size_t outStride;
};
void attendTransposed(const TransposedHeadOperands& operands, std::size_t queries, std::size_t keys,
                      std::size_t headWidth);

}  // namespace voxquill::neural
