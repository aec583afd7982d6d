#include "platform/neural/int8_matrix.h"

#include "platform/neural/half_floats.h"
#include "platform/neural/vector_math.h"
#include "platform/text/messages.h"

#include <oneapi/dnnl/dnnl.hpp>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <tuple>

// OpenMP's own call (libgomp), which oneDNN's Debian build runs on; declared
// here since not every compiler's include path has its header.
extern "C" void omp_set_num_threads(int threads);

namespace voxquill::neural {

namespace {

using dnnl::memory;
using Dims = memory::dims;

// Outputs a block holds: the unit the engine's threads share out, large
// enough that the library's kernels run at full speed on the encoder's
// 1500 rows and the decoder's few.
constexpr std::size_t outputsPerBlock = 512;

const dnnl::engine& cpu() {
    static const dnnl::engine engine(dnnl::engine::kind::cpu, 0);
    return engine;
}

// Each thread's stream; the library does its work on the thread that calls
// it, never on threads of its own (its OpenMP team is one thread), since the
// engine's own threads share the work out.
dnnl::stream& streamOfThisThread() {
    thread_local const bool alone = [] {
        omp_set_num_threads(1);
        return true;
    }();
    (void)alone;
    thread_local dnnl::stream stream(cpu());
    return stream;
}

memory::dim asDim(std::size_t value) {
    return static_cast<memory::dim>(value);
}

// The product of `rows` × inputs 8-bit rows by a block of `outputs` weights
// into 32-bit sums `stride` apart; the weights in `weights`' layout, or in
// the library's choice when none is given yet.
dnnl::matmul::primitive_desc productOf(std::size_t rows, std::size_t inputs, std::size_t outputs, std::size_t stride,
                                       const memory::desc* weights) {
    const memory::desc source({asDim(rows), asDim(inputs)}, memory::data_type::s8, memory::format_tag::ab);
    const memory::desc chosen({asDim(inputs), asDim(outputs)}, memory::data_type::s8, memory::format_tag::any);
    const memory::desc sums({asDim(rows), asDim(outputs)}, memory::data_type::s32, Dims{asDim(stride), 1});
    dnnl::primitive_attr attributes;
    attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    return dnnl::matmul::primitive_desc(dnnl::matmul::desc(source, weights != nullptr ? *weights : chosen, sums),
                                        attributes, cpu());
}

struct Product {
    dnnl::matmul primitive;
    std::size_t scratchpadBytes = 0;
};

// Products made so far, by their shapes, shared by every matrix: the layers
// repeat the same few shapes.
class ProductCache {
public:
    const Product& find(std::size_t rows, std::size_t inputs, std::size_t outputs, std::size_t stride,
                        const memory::desc& weights) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto key = std::make_tuple(rows, inputs, outputs, stride);
        auto found = products_.find(key);
        if (found == products_.end()) {
            const auto description = productOf(rows, inputs, outputs, stride, &weights);
            found = products_.emplace(key, Product{dnnl::matmul(description), description.scratchpad_desc().get_size()})
                        .first;
        }
        return found->second;
    }

private:
    std::mutex mutex_;
    std::map<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>, Product> products_;
};

ProductCache& products() {
    static ProductCache cache;
    return cache;
}

// Each row of `rows` × width floats as integers of its own scale; `scales`
// gets the factor that turns a row's integers back into its values.
void quantizeRows(const float* values, std::size_t rows, std::size_t width, std::int8_t* integers, float* scales) {
    for (std::size_t row = 0; row < rows; ++row)
        scales[row] = quantizeRow(values + row * width, width, integers + row * width);
}

}  // namespace

struct Int8Matrix::Layout {
    memory::desc block;      // a whole block's weights
    memory::desc lastBlock;  // the last one's, which may be narrower
    std::vector<memory> blocks;
};

Int8Matrix::Int8Matrix(std::size_t outputs, std::size_t inputs)
    : outputs_(outputs), inputs_(inputs), rowScales_(outputs), layout_(std::make_unique<Layout>()) {}

Int8Matrix::~Int8Matrix() = default;

std::unique_ptr<Int8Matrix> Int8Matrix::fromHalves(const unsigned char* halves, std::size_t outputs,
                                                   std::size_t inputs, std::string& error) {
    try {
        std::unique_ptr<Int8Matrix> matrix(new Int8Matrix(outputs, inputs));
        std::vector<std::int8_t> integers(outputs * inputs);
        std::vector<float> row(inputs);
        for (std::size_t n = 0; n < outputs; ++n) {
            halvesToFloats(halves + n * inputs * halfBytes, inputs, row.data());
            matrix->rowScales_[n] = quantizeRow(row.data(), inputs, integers.data() + n * inputs);
        }
        Layout& layout = *matrix->layout_;
        const std::size_t blocks = (outputs + outputsPerBlock - 1) / outputsPerBlock;
        const std::size_t lastOutputs = outputs - (blocks - 1) * outputsPerBlock;
        layout.block = productOf(1, inputs, std::min(outputs, outputsPerBlock), outputs, nullptr).weights_desc();
        layout.lastBlock = productOf(1, inputs, lastOutputs, outputs, nullptr).weights_desc();
        dnnl::stream& stream = streamOfThisThread();
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t count = b + 1 == blocks ? lastOutputs : outputsPerBlock;
            const memory::desc plain({asDim(inputs), asDim(count)}, memory::data_type::s8, memory::format_tag::ba);
            memory source(plain, cpu(), integers.data() + b * outputsPerBlock * inputs);
            memory& target = layout.blocks.emplace_back(b + 1 == blocks ? layout.lastBlock : layout.block, cpu());
            dnnl::reorder(source, target).execute(stream, source, target);
        }
        stream.wait();
        return matrix;
    } catch (const std::bad_alloc&) {
    } catch (const dnnl::error&) {
    }
    error = messages::noRecognitionThread;
    return nullptr;
}

void Int8Matrix::multiply(ComputePool& pool, const float* in, std::size_t rows, const float* bias, float* out) const {
    std::vector<std::int8_t> integers(rows * inputs_);
    std::vector<float> inScales(rows);
    const std::size_t parts = std::min<std::size_t>(pool.threads(), rows);
    pool.run(parts, [&](std::size_t part) {
        const std::size_t first = rows * part / parts;
        const std::size_t last = rows * (part + 1) / parts;
        quantizeRows(in + first * inputs_, last - first, inputs_, integers.data() + first * inputs_,
                     inScales.data() + first);
    });
    const Layout& layout = *layout_;
    pool.run(layout.blocks.size(), [&](std::size_t b) {
        const bool lastBlock = b + 1 == layout.blocks.size();
        const std::size_t first = b * outputsPerBlock;
        const std::size_t count = lastBlock ? outputs_ - first : outputsPerBlock;
        try {
            const Product& product =
                products().find(rows, inputs_, count, outputs_, lastBlock ? layout.lastBlock : layout.block);
            std::vector<unsigned char> scratchpad(product.scratchpadBytes);
            const memory source(
                memory::desc({asDim(rows), asDim(inputs_)}, memory::data_type::s8, memory::format_tag::ab), cpu(),
                integers.data());
            // The sums land in `out`'s own bytes, then become its floats.
            const memory sums(memory::desc({asDim(rows), asDim(count)}, memory::data_type::s32,
                                           Dims{asDim(outputs_), 1}),
                              cpu(), out + first);
            const memory pad(memory::desc({asDim(scratchpad.size())}, memory::data_type::u8, memory::format_tag::a),
                             cpu(), scratchpad.data());
            dnnl::stream& stream = streamOfThisThread();
            product.primitive.execute(stream, {{DNNL_ARG_SRC, source},
                                               {DNNL_ARG_WEIGHTS, layout.blocks[b]},
                                               {DNNL_ARG_DST, sums},
                                               {DNNL_ARG_SCRATCHPAD, pad}});
            stream.wait();
        } catch (const dnnl::error&) {
            // The shapes were accepted at load; what the library can still
            // fail at, making a product for a new number of rows, is memory.
            throw std::bad_alloc();
        }
        for (std::size_t row = 0; row < rows; ++row) {
            float* values = out + row * outputs_ + first;
            for (std::size_t n = 0; n < count; ++n) {
                std::int32_t sum = 0;
                std::memcpy(&sum, values + n, sizeof sum);
                const float start = bias != nullptr ? bias[first + n] : 0.0f;
                values[n] = static_cast<float>(sum) * inScales[row] * rowScales_[first + n] + start;
            }
        }
    });
}

}  // namespace voxquill::neural
