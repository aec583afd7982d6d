#include "platform/system/path_opening.h"

#include "platform/system/retry_interrupted.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <utility>

namespace voxquill {

namespace {

bool isFileOrPipe(mode_t mode) {
    return S_ISREG(mode) || S_ISFIFO(mode);
}

// errno says why: what closes the descriptor leaves it as it is.
OpenedPath failed(int error) {
    errno = error;
    return {};
}

OpenedPath ofWrongKind() {
    OpenedPath refused;
    refused.wrongKind = true;
    return refused;
}

// Reads wait as usual, whatever the descriptor was opened with.
bool waitingReads(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

OpenedPath openUserPath(const std::string& path, PathRule rule) {
    const bool fileOrPipe = rule == PathRule::fileOrPipe;
    struct stat named {};
    const bool known = ::stat(path.c_str(), &named) == 0;
    if (fileOrPipe && known && !isFileOrPipe(named.st_mode) && !S_ISDIR(named.st_mode)) return ofWrongKind();
    // For a recording, whatever is not a named pipe is opened without
    // blocking, so that no device is ever waited on.
    const bool waits = !fileOrPipe || (known && S_ISFIFO(named.st_mode));
    const int flags = (waits ? O_RDONLY : O_RDONLY | O_NONBLOCK) | O_CLOEXEC;
    UniqueFd fd(retryInterrupted([&path, flags] { return ::open(path.c_str(), flags); }));
    if (!fd) return failed(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failed(errno);
    if (S_ISDIR(info.st_mode)) return failed(EISDIR);
    if (fileOrPipe && !isFileOrPipe(info.st_mode)) return ofWrongKind();
    if (!waitingReads(fd.get())) return failed(errno);
    return {std::move(fd), S_ISREG(info.st_mode), false};
}

}  // namespace voxquill
