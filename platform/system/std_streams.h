#pragma once

#include <string_view>

namespace voxquill {

// Hands the bytes to the descriptor unbuffered, retrying short and
// interrupted writes, and waiting for room when a non-blocking descriptor is
// full, for as long as its reader takes. False when the descriptor takes no
// more of them, for instance because its reader has gone away.
// Fails: false or empty, errno as the call set it.
// Owns: takes `bytes` borrowed for the call.
// Threads: any.
bool writeAll(int fd, std::string_view bytes);

// Makes a write to a pipe without a reader fail with EPIPE instead of killing
// the process, so that the run still ends with a status of its own. False
// when the signal's disposition could not be changed.
// Fails: false or empty, errno as the call set it.
// Threads: start-up only, on the main thread, before any other thread starts.
bool ignoreBrokenPipe();

}  // namespace voxquill
