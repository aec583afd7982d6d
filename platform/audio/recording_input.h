#pragma once

#include "platform/system/unique_fd.h"

#include <string>

namespace voxquill {

// A recording opened for reading: a regular file, or a pipe read as a stream.
// Threads: one at a time.
struct RecordingInput {
    UniqueFd fd;  // empty when the path cannot be read
    bool seekable = false;
};

// Opens `path` by the recording's rule (path_opening.h): a regular file, or
// a pipe (a named pipe, `/dev/stdin`, a process substitution) whose writer
// is waited for. A directory or a device is refused.
// Fails: an empty descriptor, with `error` the reason alone; the caller words
// the line.
// Owns: takes `path` borrowed for the call; the descriptor is the caller's.
// Threads: any but the main queue: it blocks until a pipe's writer comes.
RecordingInput openRecording(const std::string& path, std::string& error);

}  // namespace voxquill
