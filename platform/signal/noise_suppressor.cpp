#include "platform/signal/noise_suppressor.h"

#include "platform/signal/signal_settings.h"
#include "platform/text/failure.h"
#include "platform/text/messages.h"

#include <speex/speex_preprocess.h>

#include <algorithm>

namespace voxquill {

namespace {

// The preprocessor works on frames of a size fixed when it is made, the
// 10-ms frame. Each sample comes out of it a frame later: the first frame
// out is not the audio's.
constexpr std::size_t suppressorDelay = frameSamples;

bool set(SpeexPreprocessState* state, int request, int value) {
    return speex_preprocess_ctl(state, request, &value) == 0;
}

// Noise suppression alone: the recognizer has its own ways with the level
// and with pauses. Its voice activity detection is off from the start, and
// is not touched: setting it writes a warning on standard error.
bool onlyDenoise(SpeexPreprocessState* state) {
    return set(state, SPEEX_PREPROCESS_SET_DENOISE, 1) &&
           set(state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, noise::suppressionDb) &&
           set(state, SPEEX_PREPROCESS_SET_AGC, 0) && set(state, SPEEX_PREPROCESS_SET_DEREVERB, 0);
}

}  // namespace

// The library fails to make its state only when its allocation fails; the
// requests are ones it knows.
std::unique_ptr<NoiseSuppressor> NoiseSuppressor::create(std::string& error) {
    SpeexPreprocessState* state = speex_preprocess_state_init(static_cast<int>(frameSamples), recognizerSampleRate);
    if (state == nullptr || !onlyDenoise(state)) {
        if (state != nullptr) speex_preprocess_state_destroy(state);
        fail(error, messages::noRecognitionThread);
        return nullptr;
    }
    return std::unique_ptr<NoiseSuppressor>(new NoiseSuppressor(state));
}

NoiseSuppressor::NoiseSuppressor(SpeexPreprocessState* state)
    : state_(state), frames_(frameSamples), frame_(frameSamples), toSkip_(suppressorDelay) {}

NoiseSuppressor::~NoiseSuppressor() {
    speex_preprocess_state_destroy(state_);
}

void NoiseSuppressor::process(const std::int16_t* samples, std::size_t count, Samples& out) {
    samplesIn_ += count;
    frames_.cut(samples, count, [&](const std::int16_t* frame) { denoise(frame, out); });
}

void NoiseSuppressor::drain(Samples& out) {
    // Silence pushes the last samples through.
    Samples last = frames_.rest();
    while (samplesOut_ < samplesIn_) {
        last.resize(frameSamples, 0);
        denoise(last.data(), out);
        last.assign(frameSamples, 0);
    }
}

void NoiseSuppressor::denoise(const std::int16_t* frame, Samples& out) {
    // Denoises the frame in place; what it returns is its voice activity
    // guess, which is off.
    frame_.assign(frame, frame + frameSamples);
    speex_preprocess_run(state_, frame_.data());
    const std::size_t skipped = std::min(toSkip_, frameSamples);
    toSkip_ -= skipped;
    const std::size_t given = std::min(frameSamples - skipped, samplesIn_ - samplesOut_);
    out.insert(out.end(), frame_.begin() + static_cast<std::ptrdiff_t>(skipped),
               frame_.begin() + static_cast<std::ptrdiff_t>(skipped + given));
    samplesOut_ += given;
}

}  // namespace voxquill
