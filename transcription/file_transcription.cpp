/*
 * Starts recognition of a whole file and turns the recognizer's answers into the run's end: an
 * error fails, a final result succeeds with its text.
 */
#include "transcription/file_transcription.h"

#include "outcome/output.h"

#include <utility>

namespace voxquill {

ModeStarter startFile(std::string path) {
    return [path = std::move(path)](Recognizer& recognizer) { recognizer.recognizeFile(path, onFileResult); };
}

void onFileResult(const std::optional<RecognitionResult>& result, const std::optional<std::string>& error) {
    // The error is checked first, so a result delivered with it is dropped.
    if (error) {
        finish(1, *error, std::nullopt);
        return;
    }
    // Partials and empty deliveries return and leave the run waiting for a later delivery.
    if (!result || !result->isFinal) return;
    finish(0, std::nullopt, result->text);
}

}  // namespace voxquill
