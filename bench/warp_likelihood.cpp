// How well each frequency warp of the front end fits a recording to the
// acoustic model, without decoding it: the mean log-likelihood of its louder
// frames under all of the model's Gaussians taken as one mixture a stream,
// equally weighted. The engine's own scores cannot tell warps apart: it
// normalises them frame by frame (bench/NOTES.md 15.4 and 21.5).
//
//     warp_likelihood <model-folder> <audio-file>...
//
// Prints, a line a recording: its path, the likelihood under each warp, and
// the warp with the highest.

#include "bench/probe_support.h"
#include "platform/speech/sphinx/model_registry.h"

#include <pocketsphinx.h>
#include <sphinxbase/fe.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* warps[] = {"0.88", "0.94", "1.0", "1.06", "1.12"};
constexpr int cepstra = 13;
constexpr int featureWidth = 3 * cepstra;  // the cepstra, their deltas and double deltas
constexpr float varianceFloor = 1e-4f;     // the engine's -varfloor

bool failed(const std::string& what, const std::string& error) {
    std::fprintf(stderr, "warp_likelihood: %s: %s\n", what.c_str(), error.c_str());
    return false;
}

// One of the model's parameter files (means, variances): a text header,
// then a byte-order mark, the counts and the numbers, little-endian here.
struct GaussianFile {
    int codebooks = 0;
    std::vector<int> streamWidths;
    int densities = 0;
    std::vector<float> values;
};

bool readGaussianFile(const std::string& path, GaussianFile& file) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return failed(path, "cannot open");
    char line[256];
    while (std::fgets(line, sizeof line, in) != nullptr && std::strstr(line, "endhdr") == nullptr) {
    }
    std::uint32_t mark = 0;
    int streams = 0;
    int total = 0;
    bool ok = std::fread(&mark, 4, 1, in) == 1 && mark == 0x11223344u && std::fread(&file.codebooks, 4, 1, in) == 1 &&
              std::fread(&streams, 4, 1, in) == 1 && std::fread(&file.densities, 4, 1, in) == 1 && streams > 0;
    if (ok) {
        file.streamWidths.resize(static_cast<std::size_t>(streams));
        ok = std::fread(file.streamWidths.data(), 4, file.streamWidths.size(), in) == file.streamWidths.size() &&
             std::fread(&total, 4, 1, in) == 1 && total > 0;
    }
    if (ok) {
        file.values.resize(static_cast<std::size_t>(total));
        ok = std::fread(file.values.data(), 4, file.values.size(), in) == file.values.size();
    }
    std::fclose(in);
    return ok || failed(path, "not a parameter file of this kind");
}

// Each stream's Gaussians, with what a frame's score needs of each.
struct Stream {
    int offset = 0;  // into the feature vector
    int width = 0;
    std::vector<float> means;
    std::vector<float> inverseVariances;
    std::vector<double> logNorms;  // -0.5 * log((2 pi)^width * det)
};

std::vector<Stream> streamsOf(const GaussianFile& means, const GaussianFile& variances) {
    std::vector<Stream> streams(means.streamWidths.size());
    for (std::size_t s = 0, offset = 0; s < streams.size(); offset += static_cast<std::size_t>(means.streamWidths[s++])) {
        streams[s].offset = static_cast<int>(offset);
        streams[s].width = means.streamWidths[s];
    }
    std::size_t at = 0;
    for (int codebook = 0; codebook < means.codebooks; ++codebook) {
        for (Stream& stream : streams) {
            for (int density = 0; density < means.densities; ++density) {
                double logNorm = 0.0;
                for (int j = 0; j < stream.width; ++j, ++at) {
                    const float variance = std::max(varianceFloor, variances.values[at]);
                    stream.means.push_back(means.values[at]);
                    stream.inverseVariances.push_back(1.0f / variance);
                    logNorm -= 0.5 * std::log(2.0 * M_PI * variance);
                }
                stream.logNorms.push_back(logNorm);
            }
        }
    }
    return streams;
}

// The log of the mean of the stream's Gaussians at `x`.
double mixtureLogLikelihood(const Stream& stream, const float* x) {
    std::vector<double> scores(stream.logNorms.size());
    for (std::size_t g = 0; g < scores.size(); ++g) {
        const float* mean = &stream.means[g * static_cast<std::size_t>(stream.width)];
        const float* inverse = &stream.inverseVariances[g * static_cast<std::size_t>(stream.width)];
        double distance = 0.0;
        for (int j = 0; j < stream.width; ++j) {
            const double d = x[stream.offset + j] - mean[j];
            distance += d * d * inverse[j];
        }
        scores[g] = stream.logNorms[g] - 0.5 * distance;
    }
    const double best = *std::max_element(scores.begin(), scores.end());
    double sum = 0.0;
    for (double score : scores) sum += std::exp(score - best);
    return best + std::log(sum / static_cast<double>(scores.size()));
}

using Cepstra = std::vector<std::vector<float>>;

// The recording's cepstra through the model's front end under `warp`:
// every frame, silence too, with dither so that no frame is of no energy.
Cepstra cepstraUnder(cmd_ln_t* config, const char* warp, const std::vector<std::int16_t>& samples) {
    cmd_ln_set_str_r(config, "-warp_type", "inverse_linear");
    cmd_ln_set_str_r(config, "-warp_params", warp);
    cmd_ln_set_boolean_r(config, "-remove_silence", FALSE);
    cmd_ln_set_boolean_r(config, "-remove_noise", FALSE);
    cmd_ln_set_boolean_r(config, "-dither", TRUE);
    cmd_ln_set_int_r(config, "-seed", 1);
    fe_t* fe = fe_init_auto_r(config);
    Cepstra frames;
    if (fe == nullptr) return frames;
    std::vector<mfcc_t> storage(cepstra * 256);
    std::vector<mfcc_t*> rows(256);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = &storage[i * cepstra];
    const std::int16_t* next = samples.data();
    std::size_t left = samples.size();
    fe_start_utt(fe);
    while (left > 0) {
        int made = static_cast<int>(rows.size());
        if (fe_process_frames(fe, &next, &left, rows.data(), &made, nullptr) < 0 || made == 0) break;
        for (int i = 0; i < made; ++i) frames.emplace_back(rows[static_cast<std::size_t>(i)], rows[static_cast<std::size_t>(i)] + cepstra);
    }
    int last = 0;
    if (fe_end_utt(fe, rows[0], &last) >= 0 && last > 0) frames.emplace_back(rows[0], rows[0] + cepstra);
    fe_free(fe);
    return frames;
}

// The mean log-likelihood of the louder half of the frames (c0 at or above
// its median), normalised by the recording's own mean as the model's
// features are, with the deltas its features take.
double meanLogLikelihood(Cepstra frames, const std::vector<Stream>& streams) {
    const auto count = static_cast<int>(frames.size());
    if (count < 8) return NAN;
    std::vector<float> mean(cepstra, 0.0f);
    for (const auto& frame : frames) {
        for (int j = 0; j < cepstra; ++j) mean[j] += frame[j] / static_cast<float>(count);
    }
    std::vector<float> energies;
    for (auto& frame : frames) {
        energies.push_back(frame[0]);
        for (int j = 0; j < cepstra; ++j) frame[j] -= mean[j];
    }
    std::vector<float> sorted = energies;
    std::nth_element(sorted.begin(), sorted.begin() + count / 2, sorted.end());
    const float median = sorted[static_cast<std::size_t>(count / 2)];
    const auto at = [&](int t) -> const std::vector<float>& { return frames[static_cast<std::size_t>(std::clamp(t, 0, count - 1))]; };
    double total = 0.0;
    int scored = 0;
    for (int t = 0; t < count; ++t) {
        if (energies[static_cast<std::size_t>(t)] < median) continue;
        float x[featureWidth];
        for (int j = 0; j < cepstra; ++j) {
            x[j] = at(t)[j];
            x[cepstra + j] = at(t + 2)[j] - at(t - 2)[j];
            x[2 * cepstra + j] = (at(t + 3)[j] - at(t - 1)[j]) - (at(t + 1)[j] - at(t - 3)[j]);
        }
        for (const Stream& stream : streams) total += mixtureLogLikelihood(stream, x);
        ++scored;
    }
    return total / scored;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: warp_likelihood <model-folder> <audio-file>...\n");
        return 2;
    }
    const auto model = voxquill::findModel({argv[1]}, voxquill::defaultLocaleId);
    if (!model) return failed(argv[1], "no model for en-US") ? 0 : 1;
    GaussianFile means;
    GaussianFile variances;
    if (!readGaussianFile(model->acousticModel + "/means", means) ||
        !readGaussianFile(model->acousticModel + "/variances", variances)) {
        return 1;
    }
    if (means.values.size() != variances.values.size()) return failed(model->name, "means and variances differ") ? 0 : 1;
    const std::vector<Stream> streams = streamsOf(means, variances);
    ps_decoder_t* decoder = probe::decoderFor(*model);
    if (decoder == nullptr) return failed(model->name, "cannot load") ? 0 : 1;
    for (int i = 2; i < argc; ++i) {
        std::vector<std::int16_t> samples;
        std::string error;
        if (!probe::readWhole(argv[i], samples, error)) {
            failed(argv[i], error);
            continue;
        }
        std::printf("%s", argv[i]);
        const char* best = warps[0];
        double bestScore = -INFINITY;
        for (const char* warp : warps) {
            const double score = meanLogLikelihood(cepstraUnder(ps_get_config(decoder), warp, samples), streams);
            std::printf(" %s %.4f", warp, score);
            if (score > bestScore) {
                bestScore = score;
                best = warp;
            }
        }
        std::printf(" best %s\n", best);
    }
    ps_free(decoder);
    return 0;
}
