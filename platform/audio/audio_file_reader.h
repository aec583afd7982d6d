#pragma once

#include "platform/audio/samples.h"

#include <memory>
#include <optional>
#include <string>

namespace voxquill {

class DecodedAudio;
class Resampler;

// Streams a recording, in any container and codec FFmpeg reads, from a
// regular file or a pipe, as 16 kHz mono 16-bit samples: the first audio
// stream is decoded, its channels mixed down and its rate converted a block
// at a time, so memory does not grow with the recording.
// Fails: null or false, with `error` the user's line ("PATH: reason").
// Owns: the recording, open as long as the reader lives; `read` fills the
// caller's `samples`.
// Threads: one at a time, but never the main queue: its reads block.
class AudioFileReader {
public:
    // Opens the recording. A named pipe is waited on until a writer opens
    // it. Null on failure.
    static std::unique_ptr<AudioFileReader> open(const std::string& path, std::string& error);

    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Replaces `samples` with the next block; empty at the end of the
    // recording. False when it cannot be read further.
    bool read(Samples& samples, std::string& error);

    // How long the recording says it is, when it says: a plan's estimate,
    // not a bound on what `read` gives; empty when it does not say.
    std::optional<double> durationSeconds() const;

private:
    AudioFileReader(std::string path, std::unique_ptr<DecodedAudio> audio);

    std::string path_;
    std::unique_ptr<DecodedAudio> audio_;
    std::unique_ptr<Resampler> resampler_;
    bool ended_ = false;
};

}  // namespace voxquill
