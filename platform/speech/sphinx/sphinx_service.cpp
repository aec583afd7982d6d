#include "platform/speech/sphinx/sphinx_service.h"

#include "platform/speech/sphinx/decoder_settings.h"
#include "platform/speech/sphinx/engine_start.h"
#include "platform/speech/sphinx/model_registry.h"
#include "platform/speech/sphinx/sphinx_recognizer.h"
#include "platform/system/memory_reserve.h"

#include <utility>

namespace voxquill {

SphinxSpeechService::SphinxSpeechService(EventLoop& deliveryQueue, std::vector<std::string> modelFolders)
    : deliveryQueue_(deliveryQueue), modelFolders_(std::move(modelFolders)) {
    quietEngineStreams();
    // Without even this much there is no model to load: the decoder says so.
    holdMemoryReserve(decoding::bytesHeldForTheProgram);
}

void SphinxSpeechService::requestAuthorization(std::function<void(AuthorizationStatus)> handler) {
    // Linux keeps no speech permission: recognition runs on this machine
    // only, so it is always granted, and answered at once on the caller's
    // thread; no thread is started to give an answer known beforehand. The
    // caller still handles the answer on its queue, as it would an answer
    // from elsewhere.
    handler(AuthorizationStatus::authorized);
}

std::unique_ptr<Recognizer> SphinxSpeechService::recognizerFor(const std::string& localeId) {
    auto model = findModel(modelFolders_, localeId);
    if (!model) return nullptr;
    return std::make_unique<SphinxRecognizer>(std::move(*model), deliveryQueue_);
}

std::unique_ptr<Recognizer> SphinxSpeechService::defaultRecognizer() {
    return recognizerFor(std::string(defaultLocaleId));
}

}  // namespace voxquill
