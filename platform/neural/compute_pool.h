#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace voxquill::neural {

// The engine's compute threads: `run` shares out parts of one job among
// them and the calling thread, and returns when every part is done.
// Fails: throws std::bad_alloc when memory runs out (failure.h); a thread
// the system refuses only slows the work.
// Owns: its threads, started when made and joined when destroyed; `run`
// takes `part` borrowed for the call.
// Threads: the caller's thread only (the one that owns the pool); the job's
// parts run on several threads at once.
class ComputePool {
public:
    // `threads` in all, the caller's counted: threads - 1 are started (fewer
    // if the system refuses more, which only slows the work).
    explicit ComputePool(unsigned threads);
    ~ComputePool();
    ComputePool(const ComputePool&) = delete;
    ComputePool& operator=(const ComputePool&) = delete;

    unsigned threads() const;

    // Calls part(i) once for every i below `parts`, spread over the threads.
    // A part that runs out of memory (std::bad_alloc, the one exception a
    // part may throw) stops the parts not yet begun; once the others have
    // ended, run throws it on the caller's thread, for the engine's caller
    // to report.
    void run(std::size_t parts, const std::function<void(std::size_t)>& part);

private:
    void serve();
    void takeParts();

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    const std::function<void(std::size_t)>* part_ = nullptr;
    std::size_t parts_ = 0;
    std::size_t next_ = 0;
    std::size_t done_ = 0;
    std::size_t generation_ = 0;
    bool stopping_ = false;
    bool outOfMemory_ = false;
};

}  // namespace voxquill::neural
