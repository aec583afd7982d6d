#include "platform/speech/whisper/whisper_recognizer.h"

#include "platform/speech/result_delivery.h"
#include "platform/text/messages.h"

#include <new>
#include <utility>

namespace voxquill {

namespace {

// Transcribes on the calling thread; returns the task that hands the outcome
// to `handler`. The edge where the neural engine's one exception, memory
// running out (failure.h), stops.
Task transcribeForHandler(const std::string& path, const WhisperRequest& request, const ResultHandler& handler) {
    std::string transcript;
    std::string error;
    bool done = false;
    try {
        done = transcribeRecording(path, request, transcript, error);
    } catch (const std::bad_alloc&) {
        error = messages::noRecognitionThread;
    }
    if (done) return resultTask(handler, {true, std::move(transcript), true});
    return errorTask(handler, std::move(error));
}

}  // namespace

WhisperRecognizer::WhisperRecognizer(WhisperRequest request, std::unique_ptr<Recognizer> live, EventLoop& deliveryQueue)
    : request_(std::move(request)), live_(std::move(live)), deliveryQueue_(deliveryQueue) {}

bool WhisperRecognizer::isAvailable() const {
    return true;
}

void WhisperRecognizer::recognizeFile(const std::string& path, ResultHandler handler) {
    // The outcome is handed over once the transcribing thread has ended.
    auto work = [path, request = request_, handler] { return transcribeForHandler(path, request, handler); };
    if (!runThenPost(deliveryQueue_, std::move(work))) deliverError(deliveryQueue_, handler, messages::noRecognitionThread);
}

void WhisperRecognizer::recognizeLive(std::shared_ptr<LiveAudioRequest> request, ResultHandler handler) {
    if (live_) return live_->recognizeLive(std::move(request), std::move(handler));
    request->recognizerQuit();
    deliverError(deliveryQueue_, handler, messages::unavailable);
}

}  // namespace voxquill
