#pragma once

#include "transcription/authorize.h"

#include <optional>
#include <string>

namespace voxquill {

// The starter of file mode: recognizes the file at `path` as a whole.
// Owns: keeps its copy of the path; the recognizer is borrowed for the call.
// Threads: the main queue only.
ModeStarter startFile(std::string path);

// Ends the run on the first error or the first final result; anything else
// leaves it waiting.
// Owns: takes both borrowed for the call.
// Threads: the main queue only.
void onFileResult(const std::optional<RecognitionResult>& result, const std::optional<std::string>& error);

}  // namespace voxquill
