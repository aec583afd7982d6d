#pragma once

#include "platform/speech/whisper/whisper_model_folder.h"

#include <chrono>
#include <string>

namespace voxquill {

// What a recording is transcribed with: the model's folder, the code of the
// language to write in ("fr"; a language the model does not know gives
// English) and when the transcript is due. A plain value.
// Threads: any.
struct WhisperRequest {
    WhisperModelFolder folder;
    std::string languageCode;
    std::chrono::steady_clock::time_point deadline;
};

// Transcribes the recording at `path`: loads the model, cuts the recording
// at pauses into pieces that fit the model's window and decodes them in
// order on every usable core, the texts joined by spaces; each piece's
// search chosen to be done by the request's deadline. The calling thread
// owns the compute threads it starts and joins them.
// Fails: false, with `error` the user's line, when the recording cannot be
// read, the model cannot be loaded, or memory runs out.
// Owns: takes `path` and `request` borrowed for the call; `transcript` is
// the caller's.
// Threads: any but the main queue: it blocks until done.
bool transcribeRecording(const std::string& path, const WhisperRequest& request, std::string& transcript,
                         std::string& error);

}  // namespace voxquill
