/*
 * Checks live mode at two levels. LiveResults feeds onLiveResult a list of deliveries, setting
 * stopped before a chosen one, and reads the event lines: "p" partial, "f" final, "e" error, "r"
 * ready. StartLive runs startLive on a real path in a death test with a fake recognizer, serving
 * the main queue until finish exits. That way opening the pipe, the pump, the settle and the
 * deadline run as in a real run.
 */
#include "transcription/live_transcription.h"

#include "app/deadlines.h"
#include "exact_output.h"
#include "exit_capture.h"
#include "fake_speech_service.h"
#include "outcome/state.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace voxquill {
namespace {

using testing::exactly;
using testing::Exited;
using ::testing::ExitedWithCode;
using testing::runToExit;

// Text goes in as given, so callers pass it already escaped, as "\\/" and "\\n" below.
std::string line(const std::string& kind, const std::string& text) {
    return "{\"k\":\"" + kind + "\",\"t\":\"" + text + "\"}\n";
}

struct Delivery {
    std::optional<RecognitionResult> result;
    std::optional<std::string> error;
};

RecognitionResult partial(std::string text) {
    return {false, std::move(text)};
}

// A final result on the way: speech cut at the length bound.
RecognitionResult final(std::string text) {
    return {true, std::move(text), false};
}

// The recognition's last result, once the audio has ended.
RecognitionResult lastFinal(std::string text) {
    return {true, std::move(text), true};
}

struct LiveResults : ::testing::Test {
    void SetUp() override {
        setLiveMode(true);
        finished = false;
    }

    // Delivers in turn, the input ending before the delivery numbered `endsBefore`.
    Exited deliver(const std::vector<Delivery>& deliveries, std::size_t endsBefore = 1000) {
        return runToExit([&] {
            for (std::size_t i = 0; i < deliveries.size(); ++i) {
                // Once set, stopped stays true, as the end of input leaves it in a run.
                if (i == endsBefore) stopped = true;
                onLiveResult(deliveries[i].result, deliveries[i].error, lastText, stopped);
            }
        });
    }

    // Kept across deliveries, as the shared cell is, so an error sees the text delivered before
    // it.
    std::string lastText;
    bool stopped = false;
};

TEST_F(LiveResults, PartialsAndEarlyFinalsAreReportedAsTheyComeAndTheRunGoesOn) {
    const auto exited = deliver({{partial("he was "), {}},
                                 {std::nullopt, std::nullopt},
                                 {final("he was not"), {}},
                                 {partial("he was not an/ill"), {}}});
    // Nothing ends the run, so the lambda returns; the empty delivery writes nothing and "/" is
    // escaped as "\/".
    EXPECT_EQ(exited.status, testing::returnedStatus);
    EXPECT_EQ(exited.out, line("p", "he was ") + line("f", "he was not") + line("p", "he was not an\\/ill"));
    EXPECT_EQ(exited.err, "");
}

TEST_F(LiveResults, AFinalAfterTheEndOfInputClosesTheRunWithItsTextTrimmed) {
    // With endsBefore 1 the last final comes after the end: its event line is written, then a
    // closing "f" line with the trimmed text.
    const auto exited = deliver({{partial("he"), {}}, {lastFinal("he was "), {}}}, 1);
    EXPECT_EQ(exited.status, 0);
    EXPECT_EQ(exited.out, line("p", "he") + line("f", "he was ") + line("f", "he was"));
}

// A writer faster than the decoder: the input has ended while speech
// without a pause is still being decoded, and a final on the way, cut at the
// length bound, reaches the queue before the last result. Closing on it
// would lose the words after the cut.
TEST_F(LiveResults, AFinalOnTheWayAfterTheEndOfInputLeavesTheRunOpenForTheLastResult) {
    const auto exited = deliver({{partial("he was"), {}},
                                 {final("he was not"), {}},
                                 {partial("he was not an ill"), {}},
                                 {lastFinal("he was not an ill-disposed young man"), {}}},
                                1);
    // The early final after the end is written but does not close; only the last final does,
    // giving its event line and the closing line.
    EXPECT_EQ(exited.status, 0);
    EXPECT_EQ(exited.out, line("p", "he was") + line("f", "he was not") + line("p", "he was not an ill") +
                              line("f", "he was not an ill-disposed young man") +
                              line("f", "he was not an ill-disposed young man"));
}

TEST_F(LiveResults, AnEmptyFinalAfterTheEndOfInputHasNoClosingLine) {
    // Only the event line is written: an empty last text gives no closing line.
    const auto exited = deliver({{lastFinal(""), {}}}, 0);
    EXPECT_EQ(exited.status, 0);
    EXPECT_EQ(exited.out, line("f", ""));
}

TEST_F(LiveResults, AnErrorBeforeAnyTextFails) {
    // With no text seen, an error fails with status 1 and becomes an "e" line.
    const auto exited = deliver({{std::nullopt, std::string("decoder broke")}});
    EXPECT_EQ(exited.status, 1);
    EXPECT_EQ(exited.out, line("e", "decoder broke"));
}

TEST_F(LiveResults, AnErrorAfterTextClosesWithTheTextAndSucceeds) {
    // The error branch runs first, so "ignored" is never kept; the run closes with the earlier
    // partial, trimmed, and status 0.
    const auto exited = deliver({{partial(" so far \n"), {}}, {final("ignored"), std::string("decoder broke")}});
    EXPECT_EQ(exited.status, 0);
    EXPECT_EQ(exited.out, line("p", " so far \\n") + line("f", "so far"));
}

TEST_F(LiveResults, AnErrorAfterBlankTextReportsTheErrorYetSucceeds) {
    // " " is not empty, so the status is 0, yet it trims to nothing and the error line is written
    // in its place.
    const auto exited = deliver({{partial(" "), {}}, {std::nullopt, std::string("decoder broke")}});
    EXPECT_EQ(exited.status, 0);
    EXPECT_EQ(exited.out, line("p", " ") + line("e", "decoder broke"));
}

TEST_F(LiveResults, AResultDeliveredWithAnErrorIsNotKept) {
    // An empty error still counts: the partial is neither kept nor written, and with no text
    // before it the run fails.
    const auto exited = deliver({{partial("kept"), std::string("")}});
    EXPECT_EQ(exited.status, 1);
    EXPECT_EQ(exited.out, "");
}

// startLive with a fake recognizer and a real pipe or file.
struct StartLive : ::testing::Test {
    void SetUp() override {
        setLiveMode(true);
        finished = false;
    }

    // Starts live mode on the path, then serves the main queue for ever.
    [[noreturn]] void runOn(const std::string& path,
                            const std::function<void(testing::FakeRecognizer&)>& meanwhile = nullptr) {
        // The death test's matcher reads stderr, so stdout is merged into it to check both streams
        // in order.
        testing::mergeStdoutIntoStderr();
        // The starter is called at once with the fake, without going through authorize.
        startLive(mainQueue(), path, lastText, stopped)(recognizer);
        if (meanwhile) meanwhile(recognizer);
        // The queue is served for ever; the process leaves only through the exit that EXPECT_EXIT
        // checks.
        mainQueue().run();
    }

    testing::TempDir dir;
    TextCell lastText = std::make_shared<std::string>();
    FlagCell stopped = std::make_shared<bool>(false);
    testing::FakeRecognizer recognizer{"fake"};
};

TEST_F(StartLive, APathThatCannotBeOpenedIsUnavailableWithoutReadyLine) {
    // A missing file and a directory both fail to open, so no ready line comes before
    // "unavailable".
    EXPECT_EXIT(runOn(dir.path() + "/absent"), ExitedWithCode(1), exactly(line("e", "unavailable")));
    EXPECT_EXIT(runOn(dir.path()), ExitedWithCode(1), exactly(line("e", "unavailable")));
}

TEST_F(StartLive, ARegularFileIsReadToItsEndAndSettlesWithoutSpeech) {
    // Three bytes give one sample and a dropped odd byte; nothing delivers a result, so the settle
    // closes with no speech.
    const std::string audio = dir.write("audio.raw", std::string(3, '\x01'));
    EXPECT_EXIT(runOn(audio), ExitedWithCode(1), exactly(line("r", "") + line("e", "No speech detected")));
}

TEST_F(StartLive, TheFinalAfterTheEndOfInputEndsTheRun) {
    // 8193 bytes are 4096 whole samples and one odd byte that the pump drops; the count in the
    // answer shows it.
    const std::string audio = dir.write("audio.raw", std::string(8193, '\x02'));
    auto answerAtTheEnd = [](testing::FakeRecognizer& fake) {
        // The recognizer's worker: wait for the end of the audio, then answer.
        std::thread([&fake] {
            std::size_t samples = 0;
            for (bool ended = false; !ended;) {
                auto taken = fake.liveRequest->waitForAudio();
                for (const auto& buffer : taken.buffers) samples += buffer.size();
                ended = taken.ended;
            }
            const auto handler = fake.liveHandler;
            // Handlers touch the cells, which only the main queue may, so the worker posts the
            // answer instead of calling it.
            mainQueue().post([handler, samples] {
                handler(RecognitionResult{true, "heard " + std::to_string(samples) + " samples ", true}, std::nullopt);
            });
        }).detach();
    };
    // The answer comes before the settle ends, so the last final closes the run: its event line,
    // then the trimmed closing line.
    EXPECT_EXIT(runOn(audio, answerAtTheEnd), ExitedWithCode(0),
                exactly(line("r", "") + line("f", "heard 4096 samples ") + line("f", "heard 4096 samples")));
}

TEST_F(StartLive, AWriterThatNeverComesDoesNotHoldUpTheDeadline) {
    const std::string fifo = dir.path() + "/fifo";
    // Opening a FIFO for reading blocks until a writer comes, so the open runs off the main queue
    // while the 0.2 s deadline fires.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TextCell text = lastText;
    auto shortDeadline = [text](testing::FakeRecognizer&) {
        mainQueue().postAfter(0.2, [text] { liveTimeout(*text); });
    };
    EXPECT_EXIT(runOn(fifo, shortDeadline), ExitedWithCode(1), exactly(line("e", "timeout")));
}

TEST_F(StartLive, TheReadyLineWaitsForTheWriter) {
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writer comes only once the main queue has written its line, so
    // a busy machine cannot put it first.
    auto lateWriter = [fifo](testing::FakeRecognizer&) {
        // The writer opens only after this task has written its line, so the ready line must come
        // after it.
        mainQueue().postAfter(0.2, [fifo] {
            std::fputs("before the writer\n", stderr);
            std::thread([fifo] {
                // Opening and closing at once gives end of stream with no audio, so the run
                // settles with no speech.
                std::FILE* writer = std::fopen(fifo.c_str(), "wb");
                if (writer != nullptr) std::fclose(writer);
            }).detach();
        });
    };
    EXPECT_EXIT(runOn(fifo, lateWriter), ExitedWithCode(1),
                exactly("before the writer\n" + line("r", "") + line("e", "No speech detected")));
}

}  // namespace
}  // namespace voxquill
