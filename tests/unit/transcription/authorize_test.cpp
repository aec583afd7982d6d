/*
 * Tests authorize, which asks the speech service for permission and handles the answer on the
 * queue. A refusal ends the run with status 1 and "not-authorized", written to stderr, or as an
 * event line on stdout in live mode. Otherwise it asks for the locale's recognizer exactly as
 * given, falls back to the default only when the locale has none, and passes the recognizer to the
 * starter. A recognizer that is unavailable ends the run with "unavailable".
 */
#include "transcription/authorize.h"

#include "exit_capture.h"
#include "fake_speech_service.h"
#include "outcome/state.h"

#include <gtest/gtest.h>

#include <thread>

namespace voxquill {
namespace {

using testing::FakeSpeechService;
using testing::runToExit;

struct Authorize : ::testing::Test {
    void SetUp() override {
        // Live mode and `finished` are process-wide state, so each test resets them.
        setLiveMode(false);
        finished = false;
    }

    // Runs authorization to its end; the names of the recognizers the starter got.
    std::vector<std::string> authorizeAndRun() {
        std::vector<std::string> started;
        // The fake recognizer's name tells which recognizer the starter was given.
        authorize(service, queue, localeId, [&started](Recognizer& recognizer) {
            started.push_back(static_cast<testing::FakeRecognizer&>(recognizer).name);
        });
        // The answer is handled only when the queue runs, even if the service gave it at once.
        queue.runDueTasks();
        return started;
    }

    ManualClock clock;
    EventLoop queue{clock};
    FakeSpeechService service;
    std::string localeId = "en_US";  // the one start-up gives
};

TEST_F(Authorize, EveryRefusalEndsTheRunBeforeAnyRecognizer) {
    for (const auto status :
         {AuthorizationStatus::notDetermined, AuthorizationStatus::denied, AuthorizationStatus::restricted}) {
        service.answer = status;
        // runToExit captures the exit status and both output streams of a run that exits.
        const auto exited = runToExit([&] { authorizeAndRun(); });
        EXPECT_EQ(exited.status, 1);
        EXPECT_EQ(exited.err, "not-authorized\n");
        EXPECT_EQ(exited.out, "");
    }
    // A refusal ends the run before any locale is asked for.
    EXPECT_TRUE(service.askedLocales.empty());
}

TEST_F(Authorize, LiveModeReportsARefusalAsAnEventLine) {
    service.answer = AuthorizationStatus::denied;
    const auto exited = runToExit([&] {
        setLiveMode(true);
        authorizeAndRun();
    });
    EXPECT_EQ(exited.status, 1);
    EXPECT_EQ(exited.out, "{\"k\":\"e\",\"t\":\"not-authorized\"}\n");
    EXPECT_EQ(exited.err, "");
}

TEST_F(Authorize, TheLocaleRecognizerIsPreferredAndAskedForUnchanged) {
    // The leading space and codeset stay in place: the locale is not trimmed or stripped before
    // the service is asked.
    localeId = " en_US.UTF-8";
    service.localeRecognizers[" en_US.UTF-8"] = "english";
    EXPECT_EQ(authorizeAndRun(), std::vector<std::string>{"english"});
    EXPECT_EQ(service.askedLocales, std::vector<std::string>{" en_US.UTF-8"});
    EXPECT_EQ(service.defaultRequests, 0);
}

TEST_F(Authorize, ALocaleWithoutRecognizerFallsBackToTheDefaultSilently) {
    // An empty locale falls back in the same way.
    for (const char* id : {"xx_YY", ""}) {
        localeId = id;
        EXPECT_EQ(authorizeAndRun(), std::vector<std::string>{"default"}) << id;
    }
    EXPECT_EQ(service.askedLocales, (std::vector<std::string>{"xx_YY", ""}));
}

TEST_F(Authorize, TheLocaleIsKeptUntilTheAnswerComes) {
    // The answer is held back until pending() is called, after the caller's string has changed and
    // gone out of scope, so "fr_FR" can only come from authorize's own copy.
    service.answerAtOnce = false;
    service.localeRecognizers["fr_FR"] = "french";
    {
        std::string locale = "fr_FR";
        authorize(service, queue, locale, [](Recognizer&) {});
        locale = "changed";
    }
    service.pending(AuthorizationStatus::authorized);
    queue.runDueTasks();
    EXPECT_EQ(service.askedLocales, std::vector<std::string>{"fr_FR"});
}

TEST_F(Authorize, AnUnavailableLocaleRecognizerIsNotReplaced) {
    // The locale has a recognizer, but it is unavailable: the run ends without asking for the
    // default.
    service.localeRecognizers["en_US"] = "unavailable";
    const auto exited = runToExit([&] { authorizeAndRun(); });
    EXPECT_EQ(exited.status, 1);
    EXPECT_EQ(exited.err, "unavailable\n");
    EXPECT_EQ(service.defaultRequests, 0);
}

TEST_F(Authorize, NoUsableRecognizerAtAllIsUnavailable) {
    // Covers both a missing default and a default that is unavailable.
    for (const bool hasDefault : {false, true}) {
        service.hasDefault = hasDefault;
        service.defaultAvailable = false;
        const auto exited = runToExit([&] { authorizeAndRun(); });
        EXPECT_EQ(exited.status, 1);
        EXPECT_EQ(exited.err, "unavailable\n");
    }
}

TEST_F(Authorize, AnAnswerGivenAtOnceIsStillHandledOnTheQueueLater) {
    bool started = false;
    authorize(service, queue, localeId, [&started](Recognizer&) { started = true; });
    // The request goes out at once, yet the starter waits for the queue.
    EXPECT_EQ(service.authorizationRequests, 1);
    EXPECT_FALSE(started);
    queue.runDueTasks();
    EXPECT_TRUE(started);
}

TEST_F(Authorize, AnAnswerFromAnotherThreadIsHandledOnTheQueue) {
    service.answerAtOnce = false;
    bool started = false;
    authorize(service, queue, localeId, [&started](Recognizer&) { started = true; });
    // The join ensures the answer has been posted before the checks, yet nothing starts until the
    // queue runs.
    std::thread([this] { service.pending(AuthorizationStatus::authorized); }).join();
    EXPECT_FALSE(started);
    queue.runDueTasks();
    EXPECT_TRUE(started);
}

}  // namespace
}  // namespace voxquill
