#include "platform/neural/float_product.h"

#include "platform/neural/onednn_runtime.h"

#include <oneapi/dnnl/dnnl.hpp>
#include <new>
#include <tuple>

namespace voxquill::neural {

namespace {

using dnnl::memory;

// Everything a made product depends on: the sizes, the strides, the
// orientation of b, whether a bias is added and the scale.
using ProductShape = std::tuple<std::size_t, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t, bool,
                                bool, float>;

ProductShape shapeOf(const FloatProduct& p) {
    return {p.m, p.n, p.k, p.a.stride, p.b.stride, p.outStride, p.transposeB, p.bias != nullptr, p.scale};
}

ProductCache<ProductShape>& products() {
    static ProductCache<ProductShape> cache;
    return cache;
}

memory::desc sourceOf(const FloatProduct& p) {
    return {{asDim(p.m), asDim(p.k)}, memory::data_type::f32, {asDim(p.a.stride), 1}};
}

memory::desc weightsOf(const FloatProduct& p) {
    const memory::dims strides = p.transposeB ? memory::dims{1, asDim(p.b.stride)} : memory::dims{asDim(p.b.stride), 1};
    return {{asDim(p.k), asDim(p.n)}, memory::data_type::f32, strides};
}

memory::desc biasOf(const FloatProduct& p) {
    return {{1, asDim(p.n)}, memory::data_type::f32, memory::format_tag::ab};
}

memory::desc destinationOf(const FloatProduct& p) {
    return {{asDim(p.m), asDim(p.n)}, memory::data_type::f32, {asDim(p.outStride), 1}};
}

dnnl::matmul::primitive_desc describe(const FloatProduct& p) {
    dnnl::primitive_attr attributes = callerScratchpad();
    if (p.scale != 1.0f) attributes.set_output_scales(0, {p.scale});
    const dnnl::matmul::desc product = p.bias != nullptr
                                           ? dnnl::matmul::desc(sourceOf(p), weightsOf(p), biasOf(p), destinationOf(p))
                                           : dnnl::matmul::desc(sourceOf(p), weightsOf(p), destinationOf(p));
    return {product, attributes, cpuEngine()};
}

// The library reads through these pointers only; its interface takes
// them writable.
void* readOnly(const float* values) {
    return const_cast<float*>(values);
}

}  // namespace

void multiply(const FloatProduct& p) {
    try {
        const MadeProduct& made = products().find(shapeOf(p), [&] { return describe(p); });
        std::unordered_map<int, memory> arguments{
            {DNNL_ARG_SRC, memory(sourceOf(p), cpuEngine(), readOnly(p.a.data))},
            {DNNL_ARG_WEIGHTS, memory(weightsOf(p), cpuEngine(), readOnly(p.b.data))},
            {DNNL_ARG_DST, memory(destinationOf(p), cpuEngine(), p.out)}};
        if (p.bias != nullptr) arguments.emplace(DNNL_ARG_BIAS, memory(biasOf(p), cpuEngine(), readOnly(p.bias)));
        runProduct(made.primitive, std::move(arguments), made.scratchpadBytes);
    } catch (const dnnl::error&) {
        // Shapes the engine asks for are ones the library takes; what it can
        // still fail at, making a product for a new shape, is memory.
        throw std::bad_alloc();
    }
}

}  // namespace voxquill::neural
