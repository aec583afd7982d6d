// The cepstral mean of speech, averaged over many recordings, as the
// engine's front end (the en-us model's) finds it: the numbers live mode
// starts its normalisation from (platform/speech/sphinx/cepstral_presets.h).
// Each recording counts once, whatever its length; recordings at their own
// level, as a microphone gives them.
//
//     cepstral_preset <model-folder> <audio-file>...
//
// Prints each recording's c0, then the mean over all of them, its spread,
// and the mean as the header spells it.

#include "bench/probe_support.h"
#include "platform/speech/sphinx/model_registry.h"

#include <pocketsphinx.h>
#include <sphinxbase/fe.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool failed(const std::string& what, const std::string& error) {
    std::fprintf(stderr, "cepstral_preset: %s: %s\n", what.c_str(), error.c_str());
    return false;
}

constexpr int framesPerCall = 64;

// Every frame of `samples` as one utterance, a cepstrum after another;
// empty if the engine fails. The front end is left at the start of a
// stream.
std::vector<float> cepstraOf(voxquill::FrontEnd& frontEnd, const std::int16_t* samples, std::size_t count) {
    fe_t* fe = frontEnd.engine();
    const std::size_t width = frontEnd.cepstrumWidth();
    std::vector<mfcc_t> storage(width * framesPerCall);
    std::vector<mfcc_t*> rows(framesPerCall);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = storage.data() + i * width;
    std::vector<float> cepstra;
    const auto keep = [&](int made) {
        cepstra.insert(cepstra.end(), storage.begin(), storage.begin() + static_cast<std::ptrdiff_t>(width * made));
    };
    fe_start_stream(fe);
    fe_start_utt(fe);
    const std::int16_t* next = samples;
    std::size_t left = count;
    while (left > 0) {
        const std::size_t before = left;
        int made = framesPerCall;
        if (fe_process_frames(fe, &next, &left, rows.data(), &made, nullptr) < 0) return {};
        if (made == 0 && left == before) return {};
        keep(made);
    }
    int last = 0;
    if (fe_end_utt(fe, rows[0], &last) < 0) return {};
    keep(last);
    fe_start_stream(fe);
    return cepstra;
}

// The mean cepstrum of the speech in `samples`, as the front end finds it:
// the frames it takes for speech, less those of no energy, which live
// normalisation leaves out too. Empty when there is no speech, or when the
// front end fails.
std::vector<float> speechCepstralMean(voxquill::FrontEnd& frontEnd, const std::int16_t* samples, std::size_t count) {
    const std::size_t width = frontEnd.cepstrumWidth();
    const std::vector<float> cepstra = cepstraOf(frontEnd, samples, count);
    std::vector<double> sum(width, 0.0);
    std::size_t summed = 0;
    for (std::size_t at = 0; at + width <= cepstra.size(); at += width) {
        if (cepstra[at] < 0) continue;
        for (std::size_t j = 0; j < width; ++j) sum[j] += cepstra[at + j];
        ++summed;
    }
    if (summed == 0) return {};
    std::vector<float> mean(width);
    for (std::size_t j = 0; j < width; ++j) mean[j] = static_cast<float>(sum[j] / static_cast<double>(summed));
    return mean;
}

void printSummary(const std::vector<std::vector<float>>& means) {
    const std::size_t width = means.front().size();
    std::vector<double> sum(width, 0.0);
    double squares = 0.0;
    for (const auto& mean : means) {
        for (std::size_t j = 0; j < width; ++j) sum[j] += mean[j];
        squares += static_cast<double>(mean[0]) * mean[0];
    }
    const auto count = static_cast<double>(means.size());
    const double c0 = sum[0] / count;
    std::printf("recordings %zu, c0 mean %.2f, standard deviation %.2f\n", means.size(), c0,
                std::sqrt(std::max(0.0, squares / count - c0 * c0)));
    std::printf("{");
    for (std::size_t j = 0; j < width; ++j) std::printf("%s%.2ff", j == 0 ? "" : ", ", sum[j] / count);
    std::printf("}\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: cepstral_preset <model-folder> <audio-file>...\n");
        return 2;
    }
    const auto model = voxquill::findModel({argv[1]}, voxquill::defaultLocaleId);
    if (!model) return failed(argv[1], "no model for en-US") ? 0 : 1;
    ps_decoder_t* decoder = probe::decoderFor(*model);
    if (decoder == nullptr) return failed(model->name, "cannot load") ? 0 : 1;
    const auto frontEnd = probe::frontEndOf(decoder);
    if (!frontEnd) return failed(model->name, "cannot make its front end") ? 0 : 1;
    std::vector<std::vector<float>> means;
    for (int i = 2; i < argc; ++i) {
        std::vector<std::int16_t> samples;
        std::string error;
        if (!probe::readWhole(argv[i], samples, error)) {
            failed(argv[i], error);
            continue;
        }
        std::vector<float> mean = speechCepstralMean(*frontEnd, samples.data(), samples.size());
        if (mean.empty()) {
            failed(argv[i], "no speech");
            continue;
        }
        std::printf("%s c0 %.2f\n", argv[i], mean[0]);
        means.push_back(std::move(mean));
    }
    ps_free(decoder);
    if (means.empty()) return failed("recordings", "none with speech") ? 0 : 1;
    printSummary(means);
    return 0;
}
