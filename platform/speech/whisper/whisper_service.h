#pragma once

#include "platform/speech/speech_service.h"
#include "platform/system/event_loop.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace voxquill {

// Speech recognition on the neural model installed in one of the given
// folders for recordings, and on `live`, a streaming service, for live
// audio. A recording's transcript is due `fileSeconds` after the service is
// made, and its search is planned to be out by then. Its recognizers
// deliver on `deliveryQueue`, which must outlive them and their
// recognitions.
// Fails: null when there is none; not a failure.
// Owns: keeps the folders and `live`; borrows `deliveryQueue`; the
// recognizers are the caller's.
// Threads: the main queue only.
class WhisperSpeechService final : public SpeechService {
public:
    WhisperSpeechService(EventLoop& deliveryQueue, std::vector<std::string> modelFolders,
                         std::unique_ptr<SpeechService> live, double fileSeconds);

    // Asks the streaming service, which answers for this machine.
    void requestAuthorization(std::function<void(AuthorizationStatus)> handler) override;

    // None when the neural model is not installed. Recordings are written
    // in the locale's language, or in English when the model does not know
    // it.
    std::unique_ptr<Recognizer> recognizerFor(const std::string& localeId) override;

    // English.
    std::unique_ptr<Recognizer> defaultRecognizer() override;

private:
    EventLoop& deliveryQueue_;
    std::vector<std::string> modelFolders_;
    std::unique_ptr<SpeechService> live_;
    std::chrono::steady_clock::time_point fileDeadline_;
};

}  // namespace voxquill
