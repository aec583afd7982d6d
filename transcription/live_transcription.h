#pragma once

#include "transcription/authorize.h"
#include "transcription/live_cells.h"

#include <optional>
#include <string>

namespace voxquill {

// The starter of live mode: starts recognition, then waits for a writer on
// the pipe away from the main queue, so the deadline can still end a run
// whose writer never comes. Once the pipe is open it writes the ready line
// and starts the pump.
// Fails: never to its caller; a pipe that cannot be opened ends the run
// through `finish`.
// Owns: keeps its copy of the path and a share of both cells; borrows
// `queue`, which must outlive the run (the main queue, never destroyed).
// Threads: the main queue only.
ModeStarter startLive(EventLoop& queue, std::string pipePath, const TextCell& lastText, const FlagCell& stopped);

// Reports each result as an event line and keeps it as the last text; ends
// the run on an error, or on the recognition's last result once the input
// has ended.
// Owns: takes the result and error borrowed for the call; writes
// `lastText`, the caller's cell.
// Threads: the main queue only, where the cells are read and written
// without a lock.
void onLiveResult(const std::optional<RecognitionResult>& result, const std::optional<std::string>& error,
                  std::string& lastText, bool stopped);

}  // namespace voxquill
