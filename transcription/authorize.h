#pragma once

#include "platform/speech/speech_service.h"
#include "platform/system/event_loop.h"

#include <functional>
#include <string>

namespace voxquill {

// Starts a mode's transcription with an available recognizer.
// Owns: takes the recognizer borrowed for the call.
// Threads: the main queue only.
using ModeStarter = std::function<void(Recognizer&)>;

// Asks for permission and returns at once. The answer is handled later on
// `queue`, never inline, so start-up always reaches the run loop first; the
// recognizer is then asked for `localeId`.
// Fails: never to its caller; a refusal ends the run through `finish`.
// Owns: borrows `service` and `queue`, which must outlive the run; keeps
// its copies of `localeId` and `starter` until the answer is handled.
// Threads: start-up only, on the main thread.
void authorize(SpeechService& service, EventLoop& queue, std::string localeId, ModeStarter starter);

// Ends the run unless permission was granted and a recognizer is available,
// the one for `localeId` or else the default; otherwise hands it to the
// starter.
// Fails: never to its caller; no permission or no recognizer ends the run
// through `finish`.
// Owns: takes its arguments borrowed for the call.
// Threads: the main queue only.
void acquireRecognizer(SpeechService& service, AuthorizationStatus status, const std::string& localeId,
                       const ModeStarter& starter);

}  // namespace voxquill
