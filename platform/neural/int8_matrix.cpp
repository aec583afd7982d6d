#include "platform/neural/int8_matrix.h"

#include "platform/neural/half_floats.h"
#include "platform/neural/onednn_runtime.h"
#include "platform/neural/vector_math.h"
#include "platform/text/messages.h"

#include <oneapi/dnnl/dnnl.hpp>
#include <algorithm>
#include <cstdint>
#include <new>
#include <tuple>

namespace voxquill::neural {

namespace {

using dnnl::memory;
using Dims = memory::dims;

// Outputs a block holds: the unit the engine's threads share out, large
// enough that the library's kernels run at full speed on the encoder's
// 1500 rows and the decoder's few.
constexpr std::size_t outputsPerBlock = 512;

// The product of `rows` × inputs 8-bit rows by a block of `outputs` weights
// into as many rows of 32-bit sums, side by side (the library's fastest
// kernels write nothing else); the weights in `weights`' layout, or in the
// library's choice when none is given yet.
dnnl::matmul::primitive_desc productOf(std::size_t rows, std::size_t inputs, std::size_t outputs,
                                       const memory::desc* weights) {
    const memory::desc source({asDim(rows), asDim(inputs)}, memory::data_type::u8, memory::format_tag::ab);
    const memory::desc chosen({asDim(inputs), asDim(outputs)}, memory::data_type::s8, memory::format_tag::any);
    const memory::desc sums({asDim(rows), asDim(outputs)}, memory::data_type::s32, memory::format_tag::ab);
    return dnnl::matmul::primitive_desc(dnnl::matmul::desc(source, weights != nullptr ? *weights : chosen, sums),
                                        callerScratchpad(), cpuEngine());
}

using ProductShape = std::tuple<std::size_t, std::size_t, std::size_t>;

ProductCache<ProductShape>& products() {
    static ProductCache<ProductShape> cache;
    return cache;
}

// Input rows are multiplied as unsigned bytes, their integers plus this:
// the library's kernels take unsigned inputs and signed weights as they
// come, where signed inputs need a slower reordering of the weights.
constexpr std::int32_t inputShift = 128;

// Each row of `rows` × width floats as integers of its own scale, shifted
// to unsigned bytes; `scales` gets the factor that turns a row's (unshifted)
// integers back into its values. `integers` is the rows' room to quantize in.
void quantizeRows(const float* values, std::size_t rows, std::size_t width, std::int8_t* integers,
                  std::uint8_t* shifted, float* scales) {
    for (std::size_t row = 0; row < rows; ++row)
        scales[row] = quantizeRow(values + row * width, width, integers + row * width);
    for (std::size_t i = 0; i < rows * width; ++i) shifted[i] = static_cast<std::uint8_t>(integers[i] + inputShift);
}

}  // namespace

struct Int8Matrix::Layout {
    memory::desc block;      // a whole block's weights
    memory::desc lastBlock;  // the last one's, which may be narrower
    std::vector<memory> blocks;
};

Int8Matrix::Int8Matrix(std::size_t outputs, std::size_t inputs)
    : outputs_(outputs),
      inputs_(inputs),
      rowScales_(outputs),
      shiftSums_(outputs),
      layout_(std::make_unique<Layout>()) {}

Int8Matrix::~Int8Matrix() = default;

// Quantizes the block of `count` weight rows from `first`, into `integers`
// (count × inputs), keeping each row's scale and shifted sum.
void Int8Matrix::quantizeBlock(const unsigned char* halves, std::size_t first, std::size_t count,
                               std::int8_t* integers) {
    std::vector<float> row(inputs_);
    for (std::size_t n = first; n < first + count; ++n) {
        std::int8_t* rowIntegers = integers + (n - first) * inputs_;
        halvesToFloats(halves + n * inputs_ * halfBytes, inputs_, row.data());
        rowScales_[n] = quantizeRow(row.data(), inputs_, rowIntegers);
        std::int32_t sum = 0;
        for (std::size_t k = 0; k < inputs_; ++k) sum += rowIntegers[k];
        shiftSums_[n] = inputShift * sum;
    }
}

std::unique_ptr<Int8Matrix> Int8Matrix::fromHalves(const unsigned char* halves, std::size_t outputs,
                                                   std::size_t inputs, std::string& error) {
    try {
        std::unique_ptr<Int8Matrix> matrix(new Int8Matrix(outputs, inputs));
        Layout& layout = *matrix->layout_;
        const std::size_t blocks = (outputs + outputsPerBlock - 1) / outputsPerBlock;
        const std::size_t lastOutputs = outputs - (blocks - 1) * outputsPerBlock;
        layout.block = productOf(1, inputs, std::min(outputs, outputsPerBlock), nullptr).weights_desc();
        layout.lastBlock = productOf(1, inputs, lastOutputs, nullptr).weights_desc();
        // One block's integers at a time, in the library's layout next.
        std::vector<std::int8_t> integers(std::min(outputs, outputsPerBlock) * inputs);
        dnnl::stream& stream = streamOfThisThread();
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t count = b + 1 == blocks ? lastOutputs : outputsPerBlock;
            matrix->quantizeBlock(halves, b * outputsPerBlock, count, integers.data());
            const memory::desc plain({asDim(inputs), asDim(count)}, memory::data_type::s8, memory::format_tag::ba);
            memory source(plain, cpuEngine(), integers.data());
            memory& target = layout.blocks.emplace_back(b + 1 == blocks ? layout.lastBlock : layout.block, cpuEngine());
            makeReorder(source, target).execute(stream, source, target);
            stream.wait();
        }
        return matrix;
    } catch (const std::bad_alloc&) {
    } catch (const dnnl::error&) {
    }
    error = messages::noRecognitionThread;
    return nullptr;
}

void Int8Matrix::multiply(ComputePool& pool, const float* in, std::size_t rows, const float* bias, float* out) const {
    // Written whole before they are read: not cleared first.
    const std::unique_ptr<std::int8_t[]> integers(new std::int8_t[rows * inputs_]);
    const std::unique_ptr<std::uint8_t[]> shifted(new std::uint8_t[rows * inputs_]);
    std::vector<float> inputScales(rows);
    const std::size_t parts = std::min<std::size_t>(pool.threads(), rows);
    pool.run(parts, [&](std::size_t part) {
        const std::size_t first = rows * part / parts;
        const std::size_t last = rows * (part + 1) / parts;
        quantizeRows(in + first * inputs_, last - first, inputs_, integers.get() + first * inputs_,
                     shifted.get() + first * inputs_, inputScales.data() + first);
    });
    const Layout& layout = *layout_;
    pool.run(layout.blocks.size(), [&](std::size_t b) {
        // Each thread's block of sums, kept for its next block.
        thread_local std::vector<std::int32_t> sums;
        const bool lastBlock = b + 1 == layout.blocks.size();
        const std::size_t first = b * outputsPerBlock;
        const std::size_t count = lastBlock ? outputs_ - first : outputsPerBlock;
        try {
            const memory::desc& weights = lastBlock ? layout.lastBlock : layout.block;
            const MadeProduct& product = products().find(ProductShape{rows, inputs_, count}, [&] {
                return productOf(rows, inputs_, count, &weights);
            });
            const memory source(
                memory::desc({asDim(rows), asDim(inputs_)}, memory::data_type::u8, memory::format_tag::ab),
                cpuEngine(), shifted.get());
            sums.resize(rows * count);
            const memory sumsMemory(
                memory::desc({asDim(rows), asDim(count)}, memory::data_type::s32, memory::format_tag::ab),
                cpuEngine(), sums.data());
            runProduct(product.primitive,
                       {{DNNL_ARG_SRC, source}, {DNNL_ARG_WEIGHTS, layout.blocks[b]}, {DNNL_ARG_DST, sumsMemory}},
                       product.scratchpadBytes);
        } catch (const dnnl::error&) {
            // The shapes were accepted at load; what the library can still
            // fail at, making a product for a new number of rows, is memory.
            throw std::bad_alloc();
        }
        for (std::size_t row = 0; row < rows; ++row) {
            float* values = out + row * outputs_ + first;
            for (std::size_t n = 0; n < count; ++n) {
                const float start = bias != nullptr ? bias[first + n] : 0.0f;
                const std::int32_t unshifted = sums[row * count + n] - shiftSums_[first + n];
                values[n] = static_cast<float>(unshifted) * inputScales[row] * rowScales_[first + n] + start;
            }
        }
    });
}

}  // namespace voxquill::neural
