// How well each frequency warp of the front end fits a recording to the
// acoustic model, as file mode measures it before decoding a piece: the mean
// log-likelihood of the louder frames of its first seconds under all of the
// model's Gaussians (bench/NOTES.md 21.5 and 22).
//
//     warp_likelihood <model-folder> <audio-file>...
//
// Prints, a line a recording: its path, the likelihood under each warp, and
// the warp with the highest.

#include "bench/probe_support.h"
#include "platform/speech/sphinx/decoder_settings.h"
#include "platform/speech/sphinx/front_end.h"
#include "platform/speech/sphinx/model_gaussians.h"
#include "platform/speech/sphinx/model_registry.h"
#include "platform/speech/sphinx/warp_fit.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

int failed(const std::string& what, const std::string& error) {
    std::fprintf(stderr, "warp_likelihood: %s: %s\n", what.c_str(), error.c_str());
    return 1;
}

void printFit(ps_decoder_t* decoder, const voxquill::ModelGaussians& gaussians, const std::string& path,
              const std::vector<std::int16_t>& samples) {
    const std::size_t measured = std::min(samples.size(), voxquill::decoding::warpMeasuredSamples);
    std::vector<double> likelihoods;
    std::printf("%s", path.c_str());
    for (const double warp : voxquill::decoding::warps) {
        const auto frontEnd = probe::frontEndOf(decoder, warp, voxquill::FrontEnd::Frames::all);
        likelihoods.push_back(frontEnd ? voxquill::meanLogLikelihood(frontEnd->cepstraOf(samples.data(), measured),
                                                                     frontEnd->cepstrumWidth(), gaussians)
                                       : NAN);
        std::printf(" %.2f %.4f", warp, likelihoods.back());
    }
    std::printf(" best %.2f\n",
                voxquill::decoding::warps[voxquill::fittest(likelihoods, voxquill::decoding::unwarpedIndex)]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: warp_likelihood <model-folder> <audio-file>...\n");
        return 2;
    }
    const auto model = voxquill::findModel({argv[1]}, voxquill::defaultLocaleId);
    if (!model) return failed(argv[1], "no model for en-US");
    const auto gaussians = voxquill::loadModelGaussians(model->acousticModel);
    if (!gaussians) return failed(model->acousticModel, "cannot read the model's means and variances");
    ps_decoder_t* decoder = probe::decoderFor(*model);
    if (decoder == nullptr) return failed(model->name, "cannot load");
    for (int i = 2; i < argc; ++i) {
        std::vector<std::int16_t> samples;
        std::string error;
        if (probe::readWhole(argv[i], samples, error)) {
            printFit(decoder, *gaussians, argv[i], samples);
        } else {
            failed(argv[i], error);
        }
    }
    ps_free(decoder);
    return 0;
}
