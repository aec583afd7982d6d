#pragma once

#include "platform/speech/speech_service.h"
#include "platform/speech/sphinx/model_registry.h"
#include "platform/system/event_loop.h"

namespace voxquill {

// A live-dictation recognizer for one installed language model: each live
// recognition decodes on a thread of its own, with its own copy of the
// model's paths, and delivers its results on the queue given, which must
// outlive every recognition. Recordings are not its to decode: asked for
// one, it answers with the error messages::unavailable, on that queue.
// Fails: never to its caller; failures reach the handler, as an error.
// Owns: keeps `model`; borrows `deliveryQueue`.
// Threads: the main queue only.
class SphinxRecognizer final : public Recognizer {
public:
    SphinxRecognizer(LanguageModel model, EventLoop& deliveryQueue);

    bool isAvailable() const override;
    void recognizeFile(const std::string& path, ResultHandler handler) override;
    void recognizeLive(std::shared_ptr<LiveAudioRequest> request, ResultHandler handler) override;

private:
    LanguageModel model_;
    EventLoop& deliveryQueue_;
};

}  // namespace voxquill
