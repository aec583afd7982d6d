#pragma once

#include "platform/neural/compute_pool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace voxquill::neural {

// A weight matrix of `outputs` rows of `inputs` values, quantized to 8-bit
// integers a row at a time (each row scaled so its largest magnitude is
// 127) and laid out for the matrix library's integer kernels, in blocks of
// outputs the engine's threads share. Products quantize their input rows
// the same way, one scale a row, and sum in 32-bit integers. The library
// chooses its kernels for the processor at run time (VNNI, AVX-512, AVX2 or
// older).
// Fails: null, with `error` the user's line (the out-of-resources line), from
// `fromHalves`; `multiply` throws std::bad_alloc when memory runs out
// (failure.h), as the pool's parts may.
// Owns: lives as long as its owner keeps it; it keeps nothing of what it is
// made from; `multiply` takes `pool` and the arrays borrowed for the call.
// Threads: any; read-only once made, so any threads may multiply at once;
// `multiply` the caller's thread only (the one that owns the pool).
class Int8Matrix {
public:
    // Quantizes the `outputs` × `inputs` half floats at `halves` (unaligned
    // allowed). Null when memory runs out or the library refuses the shapes.
    static std::unique_ptr<Int8Matrix> fromHalves(const unsigned char* halves, std::size_t outputs,
                                                  std::size_t inputs, std::string& error);
    ~Int8Matrix();
    Int8Matrix(const Int8Matrix&) = delete;
    Int8Matrix& operator=(const Int8Matrix&) = delete;

    // out (rows × outputs) = in (rows × inputs) · matrixᵀ + bias (none when
    // null), the blocks shared over `pool`'s threads.
    void multiply(ComputePool& pool, const float* in, std::size_t rows, const float* bias, float* out) const;

    std::size_t outputs() const { return outputs_; }
    std::size_t inputs() const { return inputs_; }

private:
    struct Layout;
    Int8Matrix(std::size_t outputs, std::size_t inputs);
    void quantizeBlock(const unsigned char* halves, std::size_t first, std::size_t count, std::int8_t* integers);

    std::size_t outputs_;
    std::size_t inputs_;
    std::vector<float> rowScales_;          // a row's values are its integers times this
    std::vector<std::int32_t> shiftSums_;   // a row's integers' sum times the inputs' shift
    std::unique_ptr<Layout> layout_;
};

}  // namespace voxquill::neural
