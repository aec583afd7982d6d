#pragma once

#include <cstddef>

namespace voxquill::neural {

// Products of float matrices, on oneDNN: it picks its kernels by what the
// processor it runs on can do (AVX-512, AVX2 or older), where a library
// that picks by the processor's model name falls back to its slowest
// kernels on a model it does not know. Products are made once a shape and
// kept (see onednn_runtime.h).
// Fails: throws std::bad_alloc when memory runs out (failure.h), the library
// failing to make a product for a new shape included, as the compute
// pool's parts may.
// Owns: takes the arrays borrowed for the call, read and written during it
// only.
// Threads: any, several at once.

// `rows` of floats, each `stride` floats after the one before.
struct MatrixView {
    const float* data;
    std::size_t stride;
};

// out (m × n, rows `outStride` apart) = scale · (a (m × k) · b + bias),
// where `b` views k rows of n, or with `transposeB` n rows of k used
// transposed, and `bias` (n values, none when null) is added to every row.
struct FloatProduct {
    MatrixView a;
    MatrixView b;
    bool transposeB;
    std::size_t m;
    std::size_t n;
    std::size_t k;
    float scale;
    const float* bias;
    float* out;
    std::size_t outStride;
};
void multiply(const FloatProduct& product);

}  // namespace voxquill::neural
