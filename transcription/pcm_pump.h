#pragma once

#include "platform/speech/live_audio_request.h"
#include "platform/system/event_loop.h"
#include "platform/system/unique_fd.h"
#include "transcription/live_cells.h"

#include <cstddef>
#include <string_view>

namespace voxquill {

// Reads raw 16 kHz mono s16le audio from the pipe to the end of the stream,
// appending it to the request as it comes, then closes the pipe and posts
// endInput (end_of_input.h). A byte left over from a read of odd length goes
// in front of the next read, so the samples stay aligned whatever sizes the
// writer uses.
// Fails: never; a failed read ends the input as its end does.
// Owns: the pipe, closed before endInput is posted; shares the cells and the
// request with the tasks it posts, and touches neither cell.
// Threads: any but the main queue: it blocks in its reads.
void pumpPcm(EventLoop& queue, UniqueFd pipe, FlagCell stopped, std::shared_ptr<LiveAudioRequest> request,
             TextCell lastText);

// Appends a copy of the whole samples of the bytes, unchanged; a last odd
// byte is not part of any.
// Owns: takes its arguments borrowed for the call.
// Threads: any.
void appendPcm16(std::string_view bytes, LiveAudioRequest& request);

}  // namespace voxquill
