#pragma once

#include <oneapi/dnnl/dnnl.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>

namespace voxquill::neural {

// What the engine's products on oneDNN share: the processor's engine, each
// thread's stream, and the products made so far. The library does its work
// on the thread that calls it, never on threads of its own (its OpenMP team
// is one thread a caller), since the engine's own threads share the work
// out.
// Fails: throws dnnl::error, which the callers catch.
// Owns: what it returns lives as long as the process (the engine), the
// calling thread (its stream) or the cache (a product).
// Threads: any, each function as its comment says.

// A size as the library's dimensions take it.
inline dnnl::memory::dim asDim(std::size_t value) {
    return static_cast<dnnl::memory::dim>(value);
}

// The processor's engine; made on first use. Any thread.
const dnnl::engine& cpuEngine();

// The calling thread's stream, made on its first call; lives as long as
// the thread.
dnnl::stream& streamOfThisThread();

// A reorder from `from`'s layout to `to`'s. The library's search for a
// reorder adds to a table that all threads share, without a lock, the first
// time it meets a pair of types; so reorders are made here, one at a time.
// Any thread.
dnnl::reorder makeReorder(const dnnl::memory& from, const dnnl::memory& to);

// Runs `product` on the calling thread with `arguments` and a scratchpad of
// its own of `scratchpadBytes`, and waits for it. A product made with the
// scratchpad left to the caller may so run on several threads at once.
void runProduct(const dnnl::primitive& product, std::unordered_map<int, dnnl::memory> arguments,
                std::size_t scratchpadBytes);

// A matrix product and the scratchpad it needs.
struct MadeProduct {
    dnnl::matmul primitive;
    std::size_t scratchpadBytes = 0;
};

// Products made once by their shapes' `Key` and kept: the layers repeat the
// same few shapes. Any threads at once; what `find` returns lives as long
// as the cache.
template <typename Key>
class ProductCache {
public:
    const MadeProduct& find(const Key& key, const std::function<dnnl::matmul::primitive_desc()>& describe) {
        const std::lock_guard<std::mutex> lock(mutex_);
        auto found = products_.find(key);
        if (found == products_.end()) {
            const dnnl::matmul::primitive_desc description = describe();
            found = products_.emplace(key, MadeProduct{dnnl::matmul(description),
                                                       description.scratchpad_desc().get_size()})
                        .first;
        }
        return found->second;
    }

private:
    std::mutex mutex_;
    std::map<Key, MadeProduct> products_;
};

// Attributes that leave the scratchpad to the caller (see runProduct).
dnnl::primitive_attr callerScratchpad();

}  // namespace voxquill::neural
