#pragma once

#include "platform/speech/live_audio_request.h"
#include "platform/system/event_loop.h"
#include "transcription/live_cells.h"

#include <string>

namespace voxquill {

// How a live run ends once its input has: the recognizer is given the
// settle delay to deliver its final result, and the last text closes the run
// if none comes.

// The input has ended: marks it, ends the request's audio and gives the
// recognizer the settle delay (`settleSeconds`) to deliver its final result.
// Owns: writes `stopped`, the caller's; takes the request borrowed for the
// call; keeps a share of `lastText` until the settle.
// Threads: the main queue only.
void endInput(EventLoop& queue, bool& stopped, LiveAudioRequest& request, TextCell lastText);

// Closes a run that no final result ended: with the last text, or with
// "No speech detected".
// Fails: never to its caller; it ends the run through `finish`.
// Threads: the main queue only.
void settleLive(const std::string& lastText);

}  // namespace voxquill
