/*
 * Asks the speech service for permission, then on the queue picks a recognizer and hands it to the
 * mode's starter. The answer is posted rather than handled in the service's callback, so choosing
 * the recognizer and starting the mode always happen on the queue.
 */
#include "transcription/authorize.h"

#include "outcome/output.h"
#include "platform/text/messages.h"

#include <memory>
#include <utility>

namespace voxquill {

void authorize(SpeechService& service, EventLoop& queue, std::string localeId, ModeStarter starter) {
    auto onAuthorization = [&service, &queue, localeId = std::move(localeId),
                            starter = std::move(starter)](AuthorizationStatus status) {
        // The task carries its own copies of localeId and starter, since the callback that posts
        // it may be gone when it runs.
        queue.post([&service, status, localeId, starter] { acquireRecognizer(service, status, localeId, starter); });
    };
    service.requestAuthorization(std::move(onAuthorization));
}

void acquireRecognizer(SpeechService& service, AuthorizationStatus status, const std::string& localeId,
                       const ModeStarter& starter) {
    if (status != AuthorizationStatus::authorized) {
        finish(1, messages::notAuthorized, std::nullopt);
        return;
    }
    std::unique_ptr<Recognizer> recognizer = service.recognizerFor(localeId);
    // A locale with no recognizer falls back to the default before the run gives up.
    if (!recognizer) recognizer = service.defaultRecognizer();
    // An unavailable recognizer ends the run just as a missing one does.
    if (!recognizer || !recognizer->isAvailable()) {
        finish(1, messages::unavailable, std::nullopt);
        return;
    }
    // The recognizer is owned here and destroyed on return, so the starter borrows it only for the
    // call.
    starter(*recognizer);
}

}  // namespace voxquill
