#pragma once

#include "platform/speech/speech_service.h"
#include "platform/speech/whisper/whisper_file_decoding.h"
#include "platform/system/event_loop.h"

#include <memory>
#include <string>

namespace voxquill {

// Recognizes recordings with the neural model, in the request's language,
// and live audio with `live`, the streaming recognizer it holds (none when
// there is none). Delivers on `deliveryQueue`, which must outlive it and its
// recognitions; a recording's outcome only once the thread that transcribed
// it has ended, so that nothing of it is left when the process ends.
// Fails: never to its caller; failures reach the handler, as an error.
// Owns: keeps the request and `live`; borrows `deliveryQueue`.
// Threads: the main queue only.
class WhisperRecognizer final : public Recognizer {
public:
    WhisperRecognizer(WhisperRequest request, std::unique_ptr<Recognizer> live, EventLoop& deliveryQueue);

    bool isAvailable() const override;
    void recognizeFile(const std::string& path, ResultHandler handler) override;
    void recognizeLive(std::shared_ptr<LiveAudioRequest> request, ResultHandler handler) override;

private:
    WhisperRequest request_;
    std::unique_ptr<Recognizer> live_;
    EventLoop& deliveryQueue_;
};

}  // namespace voxquill
