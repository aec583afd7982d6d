/*
 * Checks file mode. startFile hands the path to a fake recognizer, and the handler the fake keeps
 * turns deliveries into the run's end. deliver replays result and error pairs through that handler
 * inside runToExit, so each test sees the exit status and both streams. The first final result or
 * error ends the run, and the output is plain trimmed text without event lines.
 */
#include "transcription/file_transcription.h"

#include "exit_capture.h"
#include "fake_speech_service.h"
#include "outcome/state.h"

#include <gtest/gtest.h>

namespace voxquill {
namespace {

using testing::Exited;
using testing::runToExit;

// With live mode off, results are expected as plain text lines rather than the event lines of live
// mode.
struct FileTranscription : ::testing::Test {
    void SetUp() override {
        setLiveMode(false);
        finished = false;
    }

    // Starts file mode on a fake recognizer and gives its handler the deliveries.
    Exited deliver(std::vector<std::pair<std::optional<RecognitionResult>, std::optional<std::string>>> deliveries) {
        return runToExit([&] {
            // Calling the starter makes the fake record the path and keep the handler, which the
            // loop then calls directly.
            startFile("talk.wav")(recognizer);
            for (const auto& [result, error] : deliveries) recognizer.fileHandler(result, error);
        });
    }

    testing::FakeRecognizer recognizer{"fake"};
};

TEST_F(FileTranscription, RecognizesTheFileItWasGiven) {
    startFile("some dir/talk.wav")(recognizer);
    EXPECT_EQ(recognizer.recognizedPaths, std::vector<std::string>{"some dir/talk.wav"});
}

TEST_F(FileTranscription, AFinalResultIsTheTranscriptTrimmed) {
    // Leading space and tab and the trailing newline are trimmed; stdout gets the text and one
    // newline.
    const auto exited = deliver({{RecognitionResult{true, " \tHe was not ill disposed\n"}, std::nullopt}});
    EXPECT_EQ(exited.status, 0);
    EXPECT_EQ(exited.out, "He was not ill disposed\n");
    EXPECT_EQ(exited.err, "");
}

TEST_F(FileTranscription, AnErrorWinsOverAResultDeliveredWithIt) {
    // The error is checked before the result, so the words are dropped, the error goes to stderr
    // and the status is 1.
    const auto exited = deliver({{RecognitionResult{true, "words"}, std::string("talk.wav: Is a directory")}});
    EXPECT_EQ(exited.status, 1);
    EXPECT_EQ(exited.out, "");
    EXPECT_EQ(exited.err, "talk.wav: Is a directory\n");
}

TEST_F(FileTranscription, DeliveriesWithoutAFinalResultOrErrorChangeNothing) {
    // A missing result and a partial both return without finishing, so only the third delivery
    // ends the run.
    const auto exited = deliver({{std::nullopt, std::nullopt},
                                 {RecognitionResult{false, "partial"}, std::nullopt},
                                 {RecognitionResult{true, "at last"}, std::nullopt}});
    EXPECT_EQ(exited.status, 0);
    EXPECT_EQ(exited.out, "at last\n");
}

TEST_F(FileTranscription, OnlyTheFirstOutcomeIsReported) {
    const auto exited = runToExit([&] {
        startFile("talk.wav")(recognizer);
        recognizer.fileHandler(RecognitionResult{false, "partial"}, std::nullopt);
        std::fputs("waiting\n", stdout);
        std::fflush(stdout);
        // With finished already set, the late final must write nothing, and the lambda returns
        // normally.
        finished = true;  // as after a deadline that is ending the run
        recognizer.fileHandler(RecognitionResult{true, "late"}, std::nullopt);
    });
    EXPECT_EQ(exited.status, testing::returnedStatus);
    EXPECT_EQ(exited.out, "waiting\n");
}

TEST_F(FileTranscription, SilenceEndsWithNoOutputAndSuccess) {
    // An empty final still succeeds but writes nothing, not even a newline.
    const auto exited = deliver({{RecognitionResult{true, ""}, std::nullopt}});
    EXPECT_EQ(exited.status, 0);
    EXPECT_EQ(exited.out + exited.err, "");
}

TEST_F(FileTranscription, AnErrorWithoutDescriptionFailsQuietly) {
    // An empty error string still fails with status 1, and nothing is written.
    const auto exited = deliver({{std::nullopt, std::string()}});
    EXPECT_EQ(exited.status, 1);
    EXPECT_EQ(exited.out + exited.err, "");
}

}  // namespace
}  // namespace voxquill
