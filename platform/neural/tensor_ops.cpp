#include "platform/neural/tensor_ops.h"

#include "platform/neural/half_floats.h"
#include "platform/neural/vector_math.h"

#include <cblas.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace voxquill::neural {

namespace {

// Outputs of a linear map shared among threads in blocks of this many, so
// each thread's part stays large enough for the library's kernels.
constexpr std::size_t outputsPerBlock = 128;
constexpr float normEpsilon = 1e-5f;
// Elements a thread takes at a time in element-wise work.
constexpr std::size_t elementsPerPart = 1 << 16;

int asInt(std::size_t value) {
    return static_cast<int>(value);
}

// The library computes each product on the thread that asks, never on
// threads of its own: the engine's threads share the work out themselves.
void keepLibraryOnCallingThreads() {
    static const bool once = [] {
        openblas_set_num_threads(1);
        return true;
    }();
    (void)once;
}

}  // namespace

unsigned computeThreadsFor(unsigned cores) {
    // Only the build with its own threads locks its buffers for calls from
    // several threads; the single-threaded and OpenMP builds say so.
    const std::string configuration = openblas_get_config();
    const bool concurrent = configuration.find("SINGLE_THREADED") == std::string::npos &&
                            configuration.find("USE_OPENMP") == std::string::npos;
    return concurrent ? std::max(1u, cores) : 1u;
}

void applyLinear(ComputePool& pool, const Linear& linear, const float* in, std::size_t rows, float* out) {
    if (linear.quantized)
        return linear.quantized->multiply(pool, in, rows, linear.bias.empty() ? nullptr : linear.bias.data(), out);
    keepLibraryOnCallingThreads();
    const std::size_t blocks = (linear.outputs + outputsPerBlock - 1) / outputsPerBlock;
    const std::size_t threads = pool.threads();
    const std::size_t parts = std::min(blocks, threads);
    pool.run(parts, [&](std::size_t part) {
        const std::size_t first = blocks * part / parts * outputsPerBlock;
        const std::size_t last = std::min(linear.outputs, blocks * (part + 1) / parts * outputsPerBlock);
        if (first >= last) return;
        float* target = out + first;
        // The library multiplies floats: this part's weight rows, widened.
        std::vector<float> weight((last - first) * linear.inputs);
        halvesToFloats(linear.weight + halfBytes * first * linear.inputs, weight.size(), weight.data());
        if (!linear.bias.empty()) {
            for (std::size_t row = 0; row < rows; ++row)
                std::copy(linear.bias.begin() + static_cast<std::ptrdiff_t>(first),
                          linear.bias.begin() + static_cast<std::ptrdiff_t>(last), target + row * linear.outputs);
        }
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, asInt(rows), asInt(last - first), asInt(linear.inputs),
                    1.0f, in, asInt(linear.inputs), weight.data(), asInt(linear.inputs),
                    linear.bias.empty() ? 0.0f : 1.0f, target, asInt(linear.outputs));
    });
}

void multiply(const MatrixView& a, const MatrixView& b, bool transposeB, std::size_t m, std::size_t n, std::size_t k,
              float scale, float* out, std::size_t outStride) {
    keepLibraryOnCallingThreads();
    cblas_sgemm(CblasRowMajor, CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, asInt(m), asInt(n), asInt(k),
                scale, a.data, asInt(a.stride), b.data, asInt(b.stride), 0.0f, out, asInt(outStride));
}

void layerNorm(ComputePool& pool, const Norm& norm, const float* in, std::size_t rows, std::size_t width, float* out) {
    const std::size_t parts = std::min<std::size_t>(rows, pool.threads());
    pool.run(parts, [&](std::size_t part) {
        for (std::size_t row = rows * part / parts; row < rows * (part + 1) / parts; ++row) {
            const float* x = in + row * width;
            float* y = out + row * width;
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
    layerNorm(pool, norm, x.data(), rows, out.outputs, scratch.normed.data());
    scratch.hidden.resize(rows * in.outputs);
    applyLinear(pool, in, scratch.normed.data(), rows, scratch.hidden.data());
    gelu(pool, scratch.hidden.data(), scratch.hidden.size());
    applyLinear(pool, out, scratch.hidden.data(), rows, scratch.normed.data());
    addInPlace(x.data(), scratch.normed.data(), x.size());
}

void addInPlace(float* values, const float* add, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) values[i] += add[i];
}

}  // namespace voxquill::neural
