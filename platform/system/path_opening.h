#pragma once

#include "platform/system/unique_fd.h"

#include <string>

namespace voxquill {

// What a path the user names may be, to be read from. Both rules open a
// named pipe as any reader opens one, waiting for its writer, and refuse a
// directory (it opens, but only fails to read).
enum class PathRule {
    // Live audio: whatever can be read as a stream, a device too, opened as
    // any reader opens it.
    anyStream,
    // A recording: a regular file or a pipe. Anything else is refused
    // without being opened (a device might answer the opening, or never
    // answer it; a socket cannot be opened at all).
    fileOrPipe,
};

// What opening gave: a plain value.
// Threads: one at a time.
struct OpenedPath {
    UniqueFd fd;             // the caller's; empty when the path is refused
    bool seekable = false;   // a regular file
    bool wrongKind = false;  // refused for what it is, by the rule; otherwise errno says why
};

// Opens `path` for reading by `rule`, once: a writer may write it all and
// close at any moment. Reads on the descriptor wait, as usual. A directory
// fails with EISDIR; a path refused for its kind sets `wrongKind` instead.
// Fails: false or empty, errno as the call set it.
// Owns: takes `path` borrowed for the call; the descriptor is the caller's.
// Threads: any but the main queue: it blocks until a named pipe's writer
// comes.
OpenedPath openUserPath(const std::string& path, PathRule rule);

}  // namespace voxquill
