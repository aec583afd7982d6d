/*
 * Shares one job's numbered parts between the worker threads and the calling thread. `run`
 * publishes the job under the mutex and bumps a generation count, and `serve` wakes each worker on
 * a new generation. Every thread, the caller included, then claims indices from a shared counter
 * in `takeParts`, and the caller waits until the done count reaches the part count.
 */
#include "platform/neural/compute_pool.h"

#include <new>
#include <system_error>

namespace voxquill::neural {

ComputePool::ComputePool(unsigned threads) {
    // Starts at 1 because the caller's thread is counted among `threads`: ComputePool(3) starts
    // two workers.
    for (unsigned i = 1; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

ComputePool::~ComputePool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    started_.notify_all();
    for (auto& thread : threads_) thread.join();
}

unsigned ComputePool::threads() const {
    return static_cast<unsigned>(threads_.size() + 1);
}

// Takes parts of the current job until none is left, under the lock except
// while a part runs.
void ComputePool::takeParts() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (next_ < parts_) {
        const std::size_t index = next_++;
        const auto* part = part_;
        lock.unlock();
        bool failed = false;
        try {
            (*part)(index);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        lock.lock();
        if (failed) {
            outOfMemory_ = true;
            // Counts the parts never begun as done so that the wait in `run` can end; parts
            // already running on other threads still add their own count when they finish.
            done_ += parts_ - next_;  // the parts not begun will not be
            next_ = parts_;
        }
        if (++done_ == parts_) finished_.notify_all();
    }
}

void ComputePool::serve() {
    std::size_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Wakes on a new generation rather than on parts being left, so a worker that wakes
            // late finds nothing to claim in `takeParts` and waits again.
            started_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        takeParts();
    }
}

void ComputePool::run(std::size_t parts, const std::function<void(std::size_t)>& part) {
    if (parts == 0) return;
    // With no workers or a single part, the parts run inline, without the lock or any wake-up.
    if (threads_.empty() || parts == 1) {
        for (std::size_t i = 0; i < parts; ++i) part(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        part_ = &part;
        parts_ = parts;
        next_ = 0;
        done_ = 0;
        outOfMemory_ = false;
        ++generation_;
    }
    started_.notify_all();
    takeParts();
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_ == parts_; });
    parts_ = 0;
    if (outOfMemory_) throw std::bad_alloc();
}

}  // namespace voxquill::neural
