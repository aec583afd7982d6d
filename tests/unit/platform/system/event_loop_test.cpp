/*
 * Tests EventLoop and the background helpers. Tasks due alike run in the order they were posted. A
 * delayed task runs once the ManualClock reaches its delay, counted from the moment it was posted.
 * Tasks posted by a running task run in the same runDueTasks pass. Posts from many threads are all
 * kept, and a post from another thread wakes run(). runInBackground runs work on another thread,
 * and runThenPost puts the work's returned task on a queue only after that thread has ended.
 */
#include "platform/system/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace voxquill {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(EventLoop, RunsTasksInOrderOfPostingWhenDueAlike) {
    ManualClock clock;
    EventLoop loop(clock);
    std::vector<int> ran;
    for (int i = 0; i < 5; ++i) loop.post([&ran, i] { ran.push_back(i); });
    // runDueTasks returns how many tasks it ran.
    EXPECT_EQ(loop.runDueTasks(), 5);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(EventLoop, DelayedTasksWaitForTheClock) {
    ManualClock clock;
    EventLoop loop(clock);
    std::vector<std::string> ran;
    // The tasks are posted out of their due order, so the run order shows they go by due time.
    loop.postAfter(3.0, [&] { ran.push_back("settle"); });
    loop.postAfter(1.0, [&] { ran.push_back("early"); });
    loop.post([&] { ran.push_back("now"); });
    loop.runDueTasks();
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
    // 2999 ms passes the 1 s delay but not the 3 s one; one more millisecond reaches exactly 3 s,
    // which counts as due.
    clock.advance(milliseconds(2999));
    loop.runDueTasks();
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "early"}));
    clock.advance(milliseconds(1));
    loop.runDueTasks();
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "early", "settle"}));
}

TEST(EventLoop, DelaysCountFromThePost) {
    ManualClock clock;
    EventLoop loop(clock);
    // Posted at 10 s, so the task is due at 13 s: it has not run at 12.5 s and has run at 13 s.
    clock.advance(seconds(10));
    bool ran = false;
    loop.postAfter(3.0, [&] { ran = true; });
    clock.advance(milliseconds(2500));
    loop.runDueTasks();
    EXPECT_FALSE(ran);
    clock.advance(milliseconds(500));
    loop.runDueTasks();
    EXPECT_TRUE(ran);
}

TEST(EventLoop, TasksPostedByATaskRunInTheSamePass) {
    ManualClock clock;
    EventLoop loop(clock);
    int depth = 0;
    loop.post([&] {
        loop.post([&] { depth = 2; });
        depth = 1;
    });
    // A count of 2 shows the inner task ran without a second call.
    EXPECT_EQ(loop.runDueTasks(), 2);
    EXPECT_EQ(depth, 2);
}

TEST(EventLoop, AcceptsPostsFromManyThreadsAndLosesNone) {
    SteadyClock clock;
    EventLoop loop(clock);
    constexpr int threads = 4;
    constexpr int postsEach = 500;
    int count = 0;  // only touched by tasks, which run on this thread
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < postsEach; ++i) loop.post([&count] { ++count; });
        });
    }
    // Joining first puts all 2000 posts in before the single pass.
    for (auto& poster : posters) poster.join();
    loop.runDueTasks();
    EXPECT_EQ(count, threads * postsEach);
}

TEST(EventLoop, RunWakesForAPostFromAnotherThread) {
    // The main queue sleeps with nothing to do until a worker posts to it.
    auto postLater = [] {
        std::this_thread::sleep_for(milliseconds(20));
        // EXPECT_EXIT runs this in a child process; exit code 7 can only come from the posted
        // task, run inside run().
        mainQueue().post([] { std::exit(7); });
    };
    EXPECT_EXIT(
        {
            std::thread(postLater).detach();
            mainQueue().run();
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(Background, RunsTheTaskOnAnotherThread) {
    std::atomic<bool> done{false};
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> elsewhere{false};
    ASSERT_TRUE(runInBackground([&] {
        elsewhere = std::this_thread::get_id() != caller;
        done = true;
    }));
    while (!done) std::this_thread::yield();
    EXPECT_TRUE(elsewhere);
}

// What a thread's libraries keep for it, freed as the thread ends.
struct ThreadState {
    std::atomic<bool>* freed = nullptr;
    ~ThreadState() {
        // The 50 ms sleep makes an outcome posted before the thread's end read `freed` as false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (freed) *freed = true;
    }
};

TEST(Background, PostsTheOutcomeOnlyOnceTheThreadHasEnded) {
    ManualClock clock;
    EventLoop queue(clock);
    std::atomic<bool> freed{false};
    std::atomic<bool> posted{false};
    std::atomic<bool> freedBeforeOutcome{false};
    std::thread::id worker;
    ASSERT_TRUE(runThenPost(queue, [&]() -> Task {
        // thread_local, so its destructor runs as the worker thread ends.
        thread_local ThreadState state;
        state.freed = &freed;
        worker = std::this_thread::get_id();
        posted = true;
        // The returned task runs on the queue and reads `freed` at that time.
        return [&] { freedBeforeOutcome = freed.load(); };
    }));
    while (queue.runDueTasks() == 0) std::this_thread::yield();
    EXPECT_TRUE(posted);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_TRUE(freedBeforeOutcome);
}

}  // namespace
}  // namespace voxquill
