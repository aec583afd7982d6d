#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace voxquill {

using Task = std::function<void()>;
using Duration = std::chrono::nanoseconds;

// A monotonic clock. Tests substitute one they move by hand.
// Threads: any.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Duration now() const = 0;
};

class SteadyClock final : public Clock {
public:
    Duration now() const override;
};

class ManualClock final : public Clock {
public:
    Duration now() const override;
    void advance(Duration by);

private:
    mutable std::mutex mutex_;
    Duration now_{0};
};

// A serial queue of tasks, some of them delayed; they run one at a time on
// the thread that drives the loop.
// Fails: never.
// Owns: keeps `clock` borrowed, which must outlive it; keeps each task until
// it has run.
// Threads: `post` and `postAfter` any; running the tasks one at a time.
class EventLoop {
public:
    explicit EventLoop(const Clock& clock);

    void post(Task task);
    void postAfter(double seconds, Task task);

    // Runs every task that is due, including those that become due while it
    // runs; returns how many ran. Never waits.
    int runDueTasks();

    // Runs tasks for ever, sleeping until the next one is due. Needs a clock
    // that moves by itself.
    [[noreturn]] void run();

private:
    using Key = std::pair<Duration, std::uint64_t>;

    bool takeDueTask(Task& task);
    void waitForWork();

    const Clock& clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, Task> tasks_;
    std::uint64_t nextSequence_ = 0;
};

// The queue the main thread serves for the life of the process.
// Owns: lives as long as the process: never destroyed, so threads still
// posting while the process exits stay safe.
// Threads: any.
EventLoop& mainQueue();

// Runs a task on a new thread of its own, detached: background work ends with
// the process.
// Fails: false, with no reason given, when no thread could be started.
// Owns: keeps `task` on its thread.
// Threads: any.
[[nodiscard]] bool runInBackground(Task task);

// Runs `work` on a new thread of its own and posts the task it returns to
// `queue`, which joins the thread before running that task: by then the
// thread has ended and freed all it held, its libraries' per-thread state
// included. Until then the thread ends with the process, as with
// runInBackground.
// Fails: false, with no reason given, when no thread could be started.
// Owns: keeps `work` on its thread; borrows `queue`, which must outlive the
// work.
// Threads: any.
[[nodiscard]] bool runThenPost(EventLoop& queue, std::function<Task()> work);

}  // namespace voxquill
