/*
 * Opens a recording through openRecording and DecodedAudio, then turns decoded blocks into 16-bit
 * samples. Each read pulls blocks until the resampler gives output, and scales each float level to
 * a rounded sample at full scale. An empty decoded block marks the end: the resampler is drained
 * once and ended_ is set, so later reads return empty.
 */
#include "platform/audio/audio_file_reader.h"

#include "platform/audio/decoded_audio.h"
#include "platform/audio/recording_input.h"
#include "platform/audio/resampler.h"
#include "platform/text/failure.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace voxquill {

namespace {

std::string aboutRecording(const std::string& path, const std::string& reason) {
    return path + ": " + reason;
}

std::int16_t sampleOfLevel(float level) {
    return roundedSample(level * fullScale);
}

}  // namespace

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::string& path, std::string& error) {
    std::string reason;
    RecordingInput input = openRecording(path, reason);
    // DecodedAudio is tried only when the input has a descriptor, and either failure leaves its
    // reason for the one error line.
    std::unique_ptr<DecodedAudio> audio = input.fd ? DecodedAudio::open(std::move(input), reason) : nullptr;
    if (!audio) {
        fail(error, aboutRecording(path, reason));
        return nullptr;
    }
    return std::unique_ptr<AudioFileReader>(new AudioFileReader(path, std::move(audio)));
}

AudioFileReader::AudioFileReader(std::string path, std::unique_ptr<DecodedAudio> audio)
    : path_(std::move(path)), audio_(std::move(audio)), resampler_(std::make_unique<Resampler>()) {}

AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::read(Samples& samples, std::string& error) {
    samples.clear();
    std::vector<float> out;
    DecodedBlock block;
    std::string reason;
    // Loops because a converted block can come out empty, which callers would take for the end of
    // the recording.
    while (out.empty() && !ended_) {
        if (!audio_->next(block, reason)) return fail(error, aboutRecording(path_, reason));
        ended_ = block.samples.empty();
        const bool converted =
            ended_ ? resampler_->drain(out, reason)
                   : resampler_->convert(block.samples.data(), block.samples.size(), block.rate, out, reason);
        if (!converted) return fail(error, aboutRecording(path_, reason));
    }
    samples.resize(out.size());
    std::transform(out.begin(), out.end(), samples.begin(), sampleOfLevel);
    return true;
}

std::optional<double> AudioFileReader::durationSeconds() const {
    return audio_->durationSeconds();
}

}  // namespace voxquill
