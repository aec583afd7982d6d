/*
 * Checks how a live run ends once its input has. endInput schedules the settle on a manual clock,
 * and settleLive closes the run with the last text or with "No speech detected". Each case runs
 * inside runToExit, which reports the exit status and what went to stdout and stderr.
 */
#include "transcription/end_of_input.h"

#include "exit_capture.h"
#include "outcome/state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace voxquill {
namespace {

using testing::runToExit;

// Live mode and the finished flag are shared state, so each test sets them anew and depends on
// nothing a test before it left.
struct Settle : ::testing::Test {
    void SetUp() override {
        setLiveMode(true);
        finished = false;
    }
};

TEST_F(Settle, ThreeSecondsAfterTheEndTheLastTextClosesTheRun) {
    const auto exited = runToExit([] {
        ManualClock clock;
        EventLoop queue(clock);
        LiveAudioRequest request;
        bool stopped = false;
        auto lastText = std::make_shared<std::string>();
        endInput(queue, stopped, request, lastText);
        *lastText = " last words \n";  // a partial that came during the settle delay
        // The settle is 3000 ms, so at 2999 ms nothing is due and the stderr line shows the run
        // still open; the last millisecond makes the settle due.
        clock.advance(std::chrono::milliseconds(2999));
        queue.runDueTasks();
        std::fputs("settling\n", stderr);
        std::fflush(stderr);
        clock.advance(std::chrono::milliseconds(1));
        queue.runDueTasks();
    });
    EXPECT_EQ(exited.status, 0);
    // The settle reads the cell when it runs, so the partial set after endInput is what closes the
    // run, trimmed.
    EXPECT_EQ(exited.out, "{\"k\":\"f\",\"t\":\"last words\"}\n");
    EXPECT_EQ(exited.err, "settling\n");
}

TEST_F(Settle, TheClosingLineFollowsTheLastText) {
    struct Case {
        const char* lastText;
        const char* out;
        int status;
    };
    // Empty text fails; whitespace alone is not empty, so it succeeds, yet trimmed to nothing it
    // writes no line.
    for (const Case& c : {Case{"", "{\"k\":\"e\",\"t\":\"No speech detected\"}\n", 1}, Case{" \t\n", "", 0},
                          Case{"card games", "{\"k\":\"f\",\"t\":\"card games\"}\n", 0}}) {
        const auto exited = runToExit([&] { settleLive(c.lastText); });
        EXPECT_EQ(exited.status, c.status) << c.lastText;
        EXPECT_EQ(exited.out, c.out) << c.lastText;
    }
}

}  // namespace
}  // namespace voxquill
