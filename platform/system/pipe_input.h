#pragma once

#include "platform/system/unique_fd.h"

#include <sys/types.h>
#include <cstddef>
#include <string>

namespace voxquill {

// Opens the live audio's path by the live rule (path_opening.h): whatever
// can be read as a stream, waiting for a writer when it names a named pipe.
// Empty when the path cannot be opened or is a directory.
// Fails: false or empty, errno as the call set it.
// Owns: takes `path` borrowed for the call; the descriptor is the caller's.
// Threads: any but the main queue: it blocks until a writer comes.
UniqueFd openForReading(const std::string& path);

// Reads what is there, up to `size` bytes into `into`, waiting for some; 0 at
// the end of the stream, -1 when reading fails; retried when a signal
// interrupts it.
// Fails: -1, errno as the call set it.
// Owns: takes `fd` and `into` borrowed for the call.
// Threads: any.
ssize_t readSome(int fd, char* into, std::size_t size);

}  // namespace voxquill
