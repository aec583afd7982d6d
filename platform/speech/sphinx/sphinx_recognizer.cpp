/*
 * Answers one Sphinx model's recognizer calls. It is available when the model's files are
 * readable, file recognition fails on the delivery queue, and live recognition runs decodeLive on
 * a background thread.
 */
#include "platform/speech/sphinx/sphinx_recognizer.h"

#include "platform/speech/sphinx/decoder_settings.h"
#include "platform/speech/sphinx/live_decoding.h"
#include "platform/speech/result_delivery.h"
#include "platform/text/messages.h"

#include <utility>

namespace voxquill {

SphinxRecognizer::SphinxRecognizer(LanguageModel model, EventLoop& deliveryQueue)
    : model_(std::move(model)), deliveryQueue_(deliveryQueue) {}

bool SphinxRecognizer::isAvailable() const {
    return isUsable(model_);
}

void SphinxRecognizer::recognizeFile(const std::string&, ResultHandler handler) {
    deliverError(deliveryQueue_, handler, messages::unavailable);
}

void SphinxRecognizer::recognizeLive(std::shared_ptr<LiveAudioRequest> request, ResultHandler handler) {
    // The backlog is capped before any thread reads the request.
    request->limitBacklog(decoding::mostSamplesBehind);
    EventLoop& queue = deliveryQueue_;
    // The model is copied into the closure so the thread owns its paths; the queue is captured by
    // reference.
    auto work = [request, model = model_, &queue, handler] { decodeLive(*request, model, queue, handler); };
    if (runInBackground(std::move(work))) return;
    // When no thread starts, the request is told the recognizer has quit before the error is
    // delivered.
    request->recognizerQuit();
    deliverError(queue, handler, messages::noRecognitionThread);
}

}  // namespace voxquill
