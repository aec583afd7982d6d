/*
 * Opens live audio input by the stream rule and reads from it, retrying reads that a signal
 * interrupts.
 */
#include "platform/system/pipe_input.h"

#include "platform/system/path_opening.h"
#include "platform/system/retry_interrupted.h"

#include <unistd.h>

namespace voxquill {

UniqueFd openForReading(const std::string& path) {
    // Only the descriptor is kept; under anyStream wrongKind is never set, so any failure is an
    // empty descriptor with errno set.
    return openUserPath(path, PathRule::anyStream).fd;
}

ssize_t readSome(int fd, char* into, std::size_t size) {
    return retryInterrupted([&] { return ::read(fd, into, size); });
}

}  // namespace voxquill
