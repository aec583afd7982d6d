/*
 * Opens a recording's path by the file-or-pipe rule and returns its descriptor and whether it
 * seeks. On failure, error gives the wrong kind or errno's text.
 */
#include "platform/audio/recording_input.h"

#include "platform/system/path_opening.h"
#include "platform/text/failure.h"
#include "platform/text/messages.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace voxquill {

RecordingInput openRecording(const std::string& path, std::string& error) {
    OpenedPath opened = openUserPath(path, PathRule::fileOrPipe);
    if (!opened.fd) fail(error, opened.wrongKind ? messages::notFileOrPipe : std::strerror(errno));
    return {std::move(opened.fd), opened.seekable};
}

}  // namespace voxquill
