/*
 * Builds a WhisperRecognizer for each request. recognizerFor searches the model folders again on
 * every call, turns the locale into a language code, and pairs the request with a streaming
 * recognizer from the wrapped live service. The file deadline is fixed once, at construction, so
 * every recognizer made later shares the same absolute time.
 */
#include "platform/speech/whisper/whisper_service.h"

#include "platform/speech/whisper/whisper_model_folder.h"
#include "platform/speech/whisper/whisper_recognizer.h"

#include <utility>

namespace voxquill {

namespace {

constexpr const char* defaultLanguage = "en";

// The streaming recognizer for the locale, or its default one.
std::unique_ptr<Recognizer> liveRecognizerFor(SpeechService& live, const std::string& localeId) {
    // When the live service has nothing for this locale, its default is used; WhisperRecognizer
    // accepts a null one and then reports live audio as unavailable.
    std::unique_ptr<Recognizer> recognizer = live.recognizerFor(localeId);
    return recognizer ? std::move(recognizer) : live.defaultRecognizer();
}

}  // namespace

// The deadline is absolute: with fileSeconds 30 it is construction time plus 30 s, the double
// truncated to steady_clock ticks.
WhisperSpeechService::WhisperSpeechService(EventLoop& deliveryQueue, std::vector<std::string> modelFolders,
                                           std::unique_ptr<SpeechService> live, double fileSeconds)
    : deliveryQueue_(deliveryQueue),
      modelFolders_(std::move(modelFolders)),
      live_(std::move(live)),
      fileDeadline_(std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(fileSeconds))) {}

void WhisperSpeechService::requestAuthorization(std::function<void(AuthorizationStatus)> handler) {
    live_->requestAuthorization(std::move(handler));
}

std::unique_ptr<Recognizer> WhisperSpeechService::recognizerFor(const std::string& localeId) {
    std::optional<WhisperModelFolder> folder = findWhisperModel(modelFolders_);
    // No model installed means no recognizer at all, and no error is set.
    if (!folder) return nullptr;
    // The model's files are read only when a recording is transcribed: live
    // audio never needs them.
    WhisperRequest request{std::move(*folder), languageCodeOf(localeId), fileDeadline_};
    return std::make_unique<WhisperRecognizer>(std::move(request), liveRecognizerFor(*live_, localeId), deliveryQueue_);
}

std::unique_ptr<Recognizer> WhisperSpeechService::defaultRecognizer() {
    // Passes through recognizerFor, so the live side is also asked for "en" before falling back to
    // its default.
    return recognizerFor(defaultLanguage);
}

}  // namespace voxquill
