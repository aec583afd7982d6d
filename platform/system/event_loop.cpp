/*
 * Serves one task at a time, ordered by due time and then by posting order, and starts threads.
 * Any thread posts under the mutex and wakes the loop. The driving thread takes one due task under
 * the lock and runs it after releasing the lock, so a task can post more. runThenPost pairs a
 * worker thread with a queue task that joins it before running what the worker returned.
 */
#include "platform/system/event_loop.h"

#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace voxquill {

Duration SteadyClock::now() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

Duration ManualClock::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void ManualClock::advance(Duration by) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += by;
}

EventLoop::EventLoop(const Clock& clock) : clock_(clock) {}

void EventLoop::post(Task task) {
    postAfter(0.0, std::move(task));
}

void EventLoop::postAfter(double seconds, Task task) {
    // A delay of 0.0 makes the task due now; tasks with equal due times run in posting order,
    // since the sequence number breaks the tie in Key.
    const Duration due = clock_.now() + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.emplace(Key{due, nextSequence_++}, std::move(task));
    }
    wake_.notify_one();
}

bool EventLoop::takeDueTask(Task& task) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The map's first key has the earliest due time; if even that is later than now, nothing is
    // due.
    if (tasks_.empty() || tasks_.begin()->first.first > clock_.now()) {
        return false;
    }
    // The task leaves the map under the lock and runs outside it, in runDueTasks, so a task that
    // posts does not deadlock.
    task = std::move(tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
    return true;
}

int EventLoop::runDueTasks() {
    int ran = 0;
    Task task;
    // Each pass checks again, so tasks that became due or were posted while others ran also run in
    // this call.
    while (takeDueTask(task)) {
        task();
        ++ran;
    }
    return ran;
}

void EventLoop::waitForWork() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (tasks_.empty()) {
        // Wakes on a post or spuriously; either way run() checks for due tasks again.
        wake_.wait(lock);
        return;
    }
    // The wait is measured on clock_; a ManualClock does not move during it.
    const Duration wait = tasks_.begin()->first.first - clock_.now();
    if (wait > Duration::zero()) {
        wake_.wait_for(lock, wait);
    }
}

void EventLoop::run() {
    for (;;) {
        runDueTasks();
        waitForWork();
    }
}

EventLoop& mainQueue() {
    // Allocated on the heap and never deleted, so no destructor runs at exit.
    static const SteadyClock* clock = new SteadyClock;
    static EventLoop* queue = new EventLoop(*clock);
    return *queue;
}

namespace {

// A thread that the task it posts joins. The lock orders the handle's
// assignment, on the starting thread, before its join on the queue's.
struct JoinedThread {
    std::mutex mutex;
    std::thread thread;

    // Runs when the last shared owner drops; after a join the handle was moved out, so it is not
    // joinable.
    ~JoinedThread() {
        // The posted task was dropped unrun: the thread ends with the process.
        if (thread.joinable()) thread.detach();
    }

    void join() {
        std::thread ended;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ended = std::move(thread);
        }
        ended.join();
    }
};

}  // namespace

bool runThenPost(EventLoop& queue, std::function<Task()> work) {
    try {
        auto worker = std::make_shared<JoinedThread>();
        // Held while the thread is assigned, so a posted task that runs at once blocks in join()
        // until the handle is in place.
        const std::lock_guard<std::mutex> lock(worker->mutex);
        worker->thread = std::thread([worker, &queue, work = std::move(work)] {
            Task then = work();
            queue.post([worker, then = std::move(then)] {
                // Joining first means the worker has ended before its result runs.
                worker->join();
                then();
            });
        });
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool runInBackground(Task task) {
    try {
        // Detached, so destroying the std::thread object does not terminate the process.
        std::thread(std::move(task)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        // The thread's own state could not be allocated: as short of resources.
        return false;
    }
}

}  // namespace voxquill
