#pragma once

#include "platform/audio/recording_input.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace voxquill {

class DescriptorIo;

// Samples as one frame of a recording decodes to, its channels mixed down,
// at the recording's own rate. A plain value.
// Threads: any.
struct DecodedBlock {
    std::vector<float> samples;
    int rate = 0;
};

// The first audio stream of a recording, in any container and codec FFmpeg
// reads, decoded a packet at a time. A packet that cannot be decoded is
// skipped, as a player would; a file that ends early ends the recording.
// Fails: null or false, with `error` the reason alone; the caller words the
// line.
// Owns: keeps the input's descriptor until it is destroyed; `next` fills the
// caller's `block`.
// Threads: one at a time.
class DecodedAudio {
public:
    // Takes the input and its descriptor, which closes with the object or at
    // once on failure.
    static std::unique_ptr<DecodedAudio> open(RecordingInput input, std::string& error);

    ~DecodedAudio();
    DecodedAudio(const DecodedAudio&) = delete;
    DecodedAudio& operator=(const DecodedAudio&) = delete;

    // Replaces `block` with the next decoded block; empty at the end. False
    // when the recording cannot be read further.
    bool next(DecodedBlock& block, std::string& error);

    // How long the container says the recording is, when it says (a pipe's
    // stream may not, and what it says may be an estimate); empty when it
    // does not say.
    std::optional<double> durationSeconds() const;

private:
    explicit DecodedAudio(std::unique_ptr<DescriptorIo> io);
    bool openContainer(std::string& error);
    bool openCodec(std::string& error);
    bool feed(std::string& error);
    bool take(DecodedBlock& block, std::string& error);
    bool declaresAudio() const;
    std::string reasonOr(const std::string& otherwise) const;

    std::unique_ptr<DescriptorIo> io_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codecContext_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    bool packetPending_ = false;
    bool flushed_ = false;
    bool decodedAny_ = false;
    bool skippedAny_ = false;
    bool cutShort_ = false;
    bool wantedOtherFiles_ = false;
};

}  // namespace voxquill
