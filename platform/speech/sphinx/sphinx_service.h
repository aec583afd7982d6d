#pragma once

#include "platform/speech/speech_service.h"
#include "platform/system/event_loop.h"

#include <string>
#include <vector>

namespace voxquill {

// Live dictation on the PocketSphinx models installed in the given folders,
// searched in order. Its recognizers deliver on `deliveryQueue`, which must
// outlive them and their recognitions, and decode live audio only.
// Fails: null when there is none; not a failure.
// Owns: keeps the folders; borrows `deliveryQueue`; the recognizers are the
// caller's.
// Threads: the main queue only.
class SphinxSpeechService final : public SpeechService {
public:
    // It quietens the engine's streams and holds memory back for the
    // program's own failure path.
    // Threads: start-up only, on the main thread, before any other thread
    // starts.
    SphinxSpeechService(EventLoop& deliveryQueue, std::vector<std::string> modelFolders);

    void requestAuthorization(std::function<void(AuthorizationStatus)> handler) override;
    std::unique_ptr<Recognizer> recognizerFor(const std::string& localeId) override;
    std::unique_ptr<Recognizer> defaultRecognizer() override;

private:
    EventLoop& deliveryQueue_;
    std::vector<std::string> modelFolders_;
};

}  // namespace voxquill
