/*
 * Gives the oneDNN products a single processor engine for the process and a stream for each
 * thread, and runs each product with a scratchpad made for that call. Before a thread's stream is
 * made, streamOfThisThread limits that thread's OpenMP team to one thread, so the library's work
 * stays on the caller. makeReorder serialises reorder creation behind one mutex.
 */
#include "platform/neural/onednn_runtime.h"

#include <mutex>
#include <vector>

// OpenMP's own call (libgomp), which oneDNN's Debian build runs on; declared
// here since not every compiler's include path has its header.
extern "C" void omp_set_num_threads(int threads);

namespace voxquill::neural {

const dnnl::engine& cpuEngine() {
    static const dnnl::engine engine(dnnl::engine::kind::cpu, 0);
    return engine;
}

dnnl::stream& streamOfThisThread() {
    // A thread_local initializer runs once per thread, so the OpenMP call is made only on a
    // thread's first request for its stream, before the stream below exists.
    thread_local const bool alone = [] {
        omp_set_num_threads(1);
        return true;
    }();
    (void)alone;
    thread_local dnnl::stream stream(cpuEngine());
    return stream;
}

dnnl::reorder makeReorder(const dnnl::memory& from, const dnnl::memory& to) {
    static std::mutex making;
    const std::lock_guard<std::mutex> lock(making);
    return dnnl::reorder(from, to);
}

void runProduct(const dnnl::primitive& product, std::unordered_map<int, dnnl::memory> arguments,
                std::size_t scratchpadBytes) {
    // Freed only after stream.wait() returns, so the product never runs past its buffer.
    std::vector<unsigned char> scratchpad(scratchpadBytes);
    const dnnl::memory::desc padLayout({static_cast<dnnl::memory::dim>(scratchpadBytes)}, dnnl::memory::data_type::u8,
                                       dnnl::memory::format_tag::a);
    arguments.emplace(DNNL_ARG_SCRATCHPAD, dnnl::memory(padLayout, cpuEngine(), scratchpad.data()));
    dnnl::stream& stream = streamOfThisThread();
    product.execute(stream, arguments);
    stream.wait();
}

dnnl::primitive_attr callerScratchpad() {
    dnnl::primitive_attr attributes;
    attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    return attributes;
}

}  // namespace voxquill::neural
