/*
 * Tests how a run's outcome is written and how the process ends. closingFor picks standard output,
 * standard error and the exit status from the mode, code, error and text. eventLine and emit form
 * and write live mode's JSON lines, and finish writes the closing and exits. Tests that end the
 * process run inside runToExit and set the mode and clear `finished` first, because finish acts
 * only on its first call.
 */
#include "outcome/output.h"

#include "exit_capture.h"
#include "outcome/state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>

namespace voxquill {
namespace {

using testing::runToExit;
// Lets a case pass "no error" or "no text" where closingFor takes an optional.
const std::nullopt_t none = std::nullopt;

// Standard output on a device that takes no byte, as a full disk does.
void stdoutOnFullDevice() {
    // dup2 points descriptor 1 at /dev/full, whose writes always fail for lack of space, so the
    // next flush of standard output fails.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    ASSERT_EQ(::dup2(full, STDOUT_FILENO), STDOUT_FILENO);
    ::close(full);
}

TEST(FileClosing, ATranscriptIsWrittenTrimmedAndAlwaysExitsZero) {
    // In file mode the text decides everything: the error "boom" and code 1 are dropped, and the
    // status becomes 0.
    const Closing closing = closingFor(false, 1, std::string("boom"), std::string(" \tHello there\n"));
    EXPECT_EQ(closing.out, "Hello there\n");
    EXPECT_EQ(closing.err, "");
    EXPECT_EQ(closing.status, 0);
}

TEST(FileClosing, OnlyTheEndsOfTheTranscriptAreTrimmed) {
    EXPECT_EQ(closingFor(false, 0, none, std::string("one\ntwo \n")).out, "one\ntwo\n");
}

TEST(FileClosing, WithoutTextTheErrorIsWrittenUntrimmed) {
    // " \n\t" trims to nothing, so the error is written with its spaces and code 1 is kept.
    const Closing closing = closingFor(false, 1, std::string("  timeout "), std::string(" \n\t"));
    EXPECT_EQ(closing.out, "");
    EXPECT_EQ(closing.err, "  timeout \n");
    EXPECT_EQ(closing.status, 1);
}

TEST(FileClosing, AnErrorIsWrittenAsOneLineWithItsControlCharactersMasked) {
    // The line feed, the escape, U+0085, U+009B, U+2028 and the lone byte 0x9B each become one
    // "?", which gives the four in a row after "[31m".
    const std::string path = "/tmp/a\nb\x1b[31m\u0085\u009b\u2028\x9b.wav";
    const Closing closing = closingFor(false, 1, path + ": No such file or directory", none);
    EXPECT_EQ(closing.err, "/tmp/a?b?[31m????.wav: No such file or directory\n");
}

TEST(FileClosing, NeitherTextNorErrorWritesNothing) {
    // An empty error counts the same as no error at all.
    for (const auto& err : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const Closing closing = closingFor(false, 1, err, std::string(""));
        EXPECT_EQ(closing.out + closing.err, "");
        EXPECT_EQ(closing.status, 1);
    }
    EXPECT_EQ(closingFor(false, 0, none, none).status, 0);
}

TEST(LiveClosing, TextWinsAndTheCodeIsKept) {
    // In live mode the text becomes a final event, but code 1 stays the status, unlike file mode.
    const Closing closing = closingFor(true, 1, std::string("timeout"), std::string("  it was late\n"));
    EXPECT_EQ(closing.out, "{\"k\":\"f\",\"t\":\"it was late\"}\n");
    EXPECT_EQ(closing.err, "");
    EXPECT_EQ(closing.status, 1);
}

TEST(LiveClosing, AnErrorIsAnEventLineNotTrimmed) {
    // U+2029 is blank to trimming, so there is no text, and the error becomes an error event with
    // its leading space kept.
    const Closing closing = closingFor(true, 1, std::string(" No speech detected"), std::string("\u2029"));
    EXPECT_EQ(closing.out, "{\"k\":\"e\",\"t\":\" No speech detected\"}\n");
    EXPECT_EQ(closing.status, 1);
}

TEST(LiveClosing, NeitherTextNorErrorWritesNoClosingLine) {
    const Closing closing = closingFor(true, 0, std::string(""), none);
    EXPECT_EQ(closing.out + closing.err, "");
    EXPECT_EQ(closing.status, 0);
}

TEST(EventLine, IsOneLineWithKindAndText) {
    EXPECT_EQ(eventLine("r", ""), "{\"k\":\"r\",\"t\":\"\"}\n");
    EXPECT_EQ(eventLine("p", "a/b \"c\"\nd"), "{\"k\":\"p\",\"t\":\"a\\/b \\\"c\\\"\\nd\"}\n");
    // 0xFF is never valid UTF-8, so no line is formed.
    EXPECT_FALSE(eventLine("p", "\xff"));
}

TEST(Emit, WritesTheLineOrDropsItSilently) {
    const auto exited = runToExit([] {
        emit("p", "hello ");
        // This line is dropped: the byte is not UTF-8, and nothing goes to standard error either.
        emit("p", "\xfe");
        emit("r");
    });
    EXPECT_EQ(exited.out, "{\"k\":\"p\",\"t\":\"hello \"}\n{\"k\":\"r\",\"t\":\"\"}\n");
    EXPECT_EQ(exited.err, "");
}

TEST(Emit, ALineThatCannotBeWrittenEndsTheRunAsAFailure) {
    const auto exited = runToExit([] {
        setLiveMode(true);
        finished = false;
        stdoutOnFullDevice();
        // The first write fails on the full device, and the run ends with status 1 and nothing on
        // standard error.
        emit("r");
        emit("p", "never");
    });
    EXPECT_EQ(exited.status, 1);
    EXPECT_EQ(exited.err, "");
}

TEST(Finish, AnOutcomeThatCannotBeWrittenIsAFailure) {
    for (const bool liveMode : {false, true}) {
        const auto exited = runToExit([liveMode] {
            setLiveMode(liveMode);
            finished = false;
            stdoutOnFullDevice();
            // Code 0 with text would succeed, but the failed write turns the status into 1 in both
            // modes.
            finish(0, none, std::string("spoken words"));
        });
        EXPECT_EQ(exited.status, 1) << (liveMode ? "live" : "file");
        EXPECT_EQ(exited.err, "") << (liveMode ? "live" : "file");
    }
}

TEST(Finish, WritesTheOutcomeAndExits) {
    const auto exited = runToExit([] {
        setLiveMode(false);
        finished = false;
        // In file mode the text wins, so code 1 and "ignored" still give status 0.
        finish(1, std::string("ignored"), std::string(" spoken words \n"));
    });
    EXPECT_EQ(exited.status, 0);
    EXPECT_EQ(exited.out, "spoken words\n");
    EXPECT_EQ(exited.err, "");
}

void sayTheExitHandlersRan() {
    // write(2) is unbuffered, so if this handler ran, its words would reach the captured error
    // output.
    const char said[] = "exit handlers ran\n";
    (void)::write(STDERR_FILENO, said, sizeof said - 1);
}

TEST(Finish, EndsTheProcessWithoutExitHandlersKeepingItsStatus) {
    // Decoder threads may still be running inside the engine: nothing of the
    // process may be torn down under them.
    struct Case {
        bool liveMode;
        int code;
        const char* text;
        const char* out;
        int status;
    };
    for (const Case& c : {Case{true, 1, "so far", "{\"k\":\"f\",\"t\":\"so far\"}\n", 1}, Case{true, 0, "", "", 0},
                          Case{false, 1, "words", "words\n", 0}}) {
        const auto exited = runToExit([&c] {
            setLiveMode(c.liveMode);
            finished = false;
            // Any case that ran exit handlers would leave text on standard error, which every case
            // expects to be empty.
            std::atexit(sayTheExitHandlersRan);
            finish(c.code, none, std::string(c.text));
        });
        EXPECT_EQ(exited.status, c.status) << c.text;
        EXPECT_EQ(exited.out, c.out) << c.text;
        EXPECT_EQ(exited.err, "") << c.text;
    }
}

TEST(Finish, OnlyTheFirstCallCounts) {
    const auto exited = runToExit([] {
        setLiveMode(true);
        // With `finished` already set, finish does nothing, and the lambda returns normally with
        // the status runToExit reports for a return.
        finished = true;
        finish(0, none, std::string("late"));
    });
    EXPECT_EQ(exited.status, testing::returnedStatus);
    EXPECT_EQ(exited.out + exited.err, "");
}

}  // namespace
}  // namespace voxquill
