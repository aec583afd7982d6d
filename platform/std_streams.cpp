/*
 * Writes a whole buffer to a descriptor, one write call at a time.
 */
#include "std_streams.h"

#include <unistd.h>
#include <cerrno>

namespace voxquill {

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A zero write or any error other than EINTR stops the loop, leaving the rest unwritten.
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace voxquill
