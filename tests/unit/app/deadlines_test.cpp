/*
 * Tests the timeout deadlines on a manual clock. Each test arms a deadline on an event loop, moves
 * the clock by hand and checks what runToExit captured: the exit status, standard output and
 * standard error. File mode writes the timeout message to standard error. Live mode writes a final
 * event line with the last text, or an error event when that text is blank.
 */
#include "app/deadlines.h"

#include "exit_capture.h"
#include "outcome/state.h"

#include <gtest/gtest.h>

namespace voxquill {
namespace {

using std::chrono::milliseconds;
using testing::runToExit;

struct Deadlines : ::testing::Test {
    // `finished` is shared with outcome/state.h, and finish acts only while it is false, so each
    // test starts with it cleared.
    void SetUp() override { finished = false; }

    // Moves the clock on by `ms` and runs what has come due.
    void after(int ms) {
        clock.advance(milliseconds(ms));
        queue.runDueTasks();
    }

    ManualClock clock;
    EventLoop queue{clock};
};

TEST_F(Deadlines, FileModeTimesOutAfterFortyFiveSeconds) {
    const auto exited = runToExit([&] {
        setLiveMode(false);
        armFileDeadline(queue, fileDeadlineSeconds);
        // 44999 ms leaves the deadline one millisecond short, so the line written next shows
        // nothing ended early; the following millisecond reaches 45000 ms.
        after(44999);
        std::fputs("still running\n", stdout);
        std::fflush(stdout);
        after(1);
    });
    EXPECT_EQ(exited.status, 1);
    EXPECT_EQ(exited.out, "still running\n");
    EXPECT_EQ(exited.err, "timeout\n");
}

TEST_F(Deadlines, LiveModeTimesOutAfterTenMinutesWithTheLastText) {
    auto lastText = std::make_shared<std::string>();
    const auto exited = runToExit([&] {
        setLiveMode(true);
        armLiveDeadline(queue, liveDeadlineSeconds, lastText);
        // The text is changed after arming and before the deadline is due, and the expected line
        // shows it trimmed.
        after(599999);
        *lastText = " so far so good ";  // read when the deadline comes, not when armed
        after(1);
    });
    EXPECT_EQ(exited.status, 1);
    EXPECT_EQ(exited.out, "{\"k\":\"f\",\"t\":\"so far so good\"}\n");
    EXPECT_EQ(exited.err, "");
}

TEST_F(Deadlines, LiveModeTimesOutWithAnErrorWhenTheTextIsBlank) {
    for (const char* text : {"", " \n"}) {
        auto lastText = std::make_shared<std::string>(text);
        const auto exited = runToExit([&] {
            setLiveMode(true);
            armLiveDeadline(queue, liveDeadlineSeconds, lastText);
            after(600000);
        });
        EXPECT_EQ(exited.status, 1);
        EXPECT_EQ(exited.out, "{\"k\":\"e\",\"t\":\"timeout\"}\n");
    }
}

}  // namespace
}  // namespace voxquill
