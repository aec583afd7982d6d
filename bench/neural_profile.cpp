// Where the neural recognizer's time goes on one window: loading the model,
// the front end, the encoder, the decoder's cross-attention set-up and one
// step of the beam, each timed on its own, the median of several rounds and
// the first.
//
//     neural_profile <model-folder> [rounds] [threads]

#include "platform/neural/compute_pool.h"
#include "platform/neural/encoder.h"
#include "platform/neural/log_mel.h"
#include "platform/neural/neural_settings.h"
#include "platform/neural/tensor_ops.h"
#include "platform/neural/text_decoder.h"
#include "platform/neural/whisper_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace voxquill::neural;

// Wall time of one call to `step` in milliseconds, on the steady clock so that clock changes do
// not skew it.
double millisecondsOf(const std::function<void()>& step) {
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy and needs at least one value; an even count returns the upper middle value,
// so {1,2,3,4} gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Thirty seconds of a tone that rises, as the window's audio.
std::vector<float> testAudio() {
    // 480000 samples at 16000 a second make the thirty seconds.
    std::vector<float> audio(480000);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        // The amplitude is 0.1, and the frequency term 200 + 20t grows with time.
        audio[i] = static_cast<float>(0.1 * std::sin(2 * M_PI * (200 + 20 * t) * t));
    }
    return audio;
}

// The median, and the first round apart: what a short recording's one
// window pays.
void report(const char* step, const std::vector<double>& times) {
    // Each vector holds at least one time: rounds is at least 1, and the projection loop runs ten
    // times.
    std::printf("%-28s %9.1f ms (first %.1f ms)\n", step, median(times), times.front());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: neural_profile <model-folder> [rounds] [threads]\n");
        return 2;
    }
    // Without the argument there are 3 rounds; atoi's 0 for a non-number, or a negative count, is
    // raised to 1.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    ComputePool pool(argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 2);
    std::string error;
    std::unique_ptr<WhisperModel> model;
    // The load is timed even when it fails, and that failure is reported before any timing is
    // printed.
    const double load = millisecondsOf([&] { model = loadWhisperModel(std::string(argv[1]) + "/model.bin", pool, error); });
    if (!model) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("threads %u, load %.1f ms\n", pool.threads(), load);
    const std::vector<float> audio = testAudio();
    std::vector<double> mel, encode, crossSetUp, prompt, step;
    for (int round = 0; round < rounds; ++round) {
        LogMel features;
        mel.push_back(millisecondsOf([&] { features = logMelSpectrogram(audio.data(), audio.size()); }));
        // The encoder always gets exactly 3000 frames, whatever the front end produced; resize
        // cuts extra values or fills the missing ones with zeros.
        features.frames = 3000;
        features.values.resize(melBands * 3000);
        std::vector<float> states;
        encode.push_back(millisecondsOf([&] { encodeAudio(*model, pool, features, states); }));
        std::unique_ptr<TextDecoder> decoder;
        crossSetUp.push_back(millisecondsOf(
            [&] { decoder = std::make_unique<TextDecoder>(*model, pool, states, settings::beamWidth); }));
        std::vector<float> logits;
        // A four-token prompt for every beam entry, all with the same token id, fed in one call.
        std::vector<TokenId> tokens(4 * settings::beamWidth, 50258);
        prompt.push_back(millisecondsOf([&] { decoder->feed(tokens, 4, logits); }));
        // Then twenty one-token steps a round, each timed alone, so the step median covers rounds
        // times twenty calls.
        tokens.assign(settings::beamWidth, 440);
        for (int i = 0; i < 20; ++i) step.push_back(millisecondsOf([&] { decoder->feed(tokens, 1, logits); }));
    }
    std::vector<double> projection;
    // One row a beam entry, projected onto the vocabulary: constant hidden values, and room for
    // every score.
    std::vector<float> hidden(settings::beamWidth * model->dimensions.width, 0.1f);
    std::vector<float> scores(settings::beamWidth * model->dimensions.vocabulary);
    for (int i = 0; i < 10; ++i)
        projection.push_back(millisecondsOf(
            [&] { applyLinear(pool, model->tokenProjection, hidden.data(), settings::beamWidth, scores.data()); }));
    report("front end (30 s)", mel);
    report("token projection (beam)", projection);
    report("encoder (30-s window)", encode);
    report("cross-attention set-up", crossSetUp);
    report("prompt (4 tokens x beam)", prompt);
    report("beam step (5 tokens)", step);
    return 0;
}
