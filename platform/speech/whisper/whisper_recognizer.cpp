#include "platform/speech/whisper/whisper_recognizer.h"

#include "platform/speech/result_delivery.h"
#include "platform/text/messages.h"

#include <new>
#include <utility>

namespace voxquill {

namespace {

void transcribeAndDeliver(const std::string& path, const WhisperRequest& request, EventLoop& queue,
                          const ResultHandler& handler) {
    std::string transcript;
    std::string error;
    bool done = false;
    try {
        done = transcribeRecording(path, request, transcript, error);
    } catch (const std::bad_alloc&) {
        error = messages::noRecognitionThread;
    }
    if (done) return deliverResult(queue, handler, true, std::move(transcript));
    deliverError(queue, handler, std::move(error));
}

}  // namespace

WhisperRecognizer::WhisperRecognizer(WhisperRequest request, std::unique_ptr<Recognizer> live, EventLoop& deliveryQueue)
    : request_(std::move(request)), live_(std::move(live)), deliveryQueue_(deliveryQueue) {}

bool WhisperRecognizer::isAvailable() const {
    return true;
}

void WhisperRecognizer::recognizeFile(const std::string& path, ResultHandler handler) {
    EventLoop& queue = deliveryQueue_;
    auto work = [path, request = request_, &queue, handler] { transcribeAndDeliver(path, request, queue, handler); };
    if (!runInBackground(std::move(work))) deliverError(queue, handler, messages::noRecognitionThread);
}

void WhisperRecognizer::recognizeLive(std::shared_ptr<LiveAudioRequest> request, ResultHandler handler) {
    if (live_) return live_->recognizeLive(std::move(request), std::move(handler));
    request->recognizerQuit();
    deliverError(deliveryQueue_, handler, messages::unavailable);
}

}  // namespace voxquill
