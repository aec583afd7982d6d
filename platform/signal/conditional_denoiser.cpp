#include "platform/signal/conditional_denoiser.h"

#include "platform/signal/signal_settings.h"

#include <algorithm>

namespace voxquill {

namespace {

bool isNoisy(double speechOverNoiseDb) {
    return speechOverNoiseDb < noise::noisyBelowDb;
}

}  // namespace

const Samples* LiveConditionalDenoiser::pass(const Samples& buffer, std::string& error) {
    if (judged_ && !suppressor_) return &buffer;
    passed_.clear();
    const std::int16_t* samples = buffer.data();
    std::size_t count = buffer.size();
    // Judged at whole steps of the audio wherever the buffers end, so that
    // the words do not depend on how the writer cut the audio.
    while (!judged_ && count > 0) {
        const std::size_t step = noise::liveJudgedAfterSamples - floor_.samplesAdded() % noise::liveJudgedAfterSamples;
        const std::size_t taken = std::min(count, step);
        floor_.add(samples, taken);
        passed_.insert(passed_.end(), samples, samples + taken);
        samples += taken;
        count -= taken;
        if (taken == step && !judge(error)) return nullptr;
    }
    if (suppressor_) {
        suppressor_->process(samples, count, passed_);
    } else {
        passed_.insert(passed_.end(), samples, samples + count);
    }
    return &passed_;
}

const Samples& LiveConditionalDenoiser::drain() {
    passed_.clear();
    if (suppressor_) suppressor_->drain(passed_);
    return passed_;
}

// False, with `error` set, when the audio is noisy and no denoiser can be
// set up.
bool LiveConditionalDenoiser::judge(std::string& error) {
    const double speechOverNoise = floor_.speechOverNoiseDb();
    // Before anyone speaks the loud frames are noise too: wait for speech.
    if (speechOverNoise < noise::holdsSpeechAboveDb && floor_.samplesAdded() < noise::liveJudgedAtLatestSamples) {
        return true;
    }
    judged_ = true;
    floor_ = NoiseFloor();
    if (!isNoisy(speechOverNoise)) return true;
    suppressor_ = NoiseSuppressor::create(error);
    return suppressor_ != nullptr;
}

}  // namespace voxquill
