#include "platform/speech/sphinx/piece_warp.h"

#include "platform/signal/band.h"
#include "platform/speech/sphinx/decoder_settings.h"
#include "platform/speech/sphinx/dictation_decoder.h"
#include "platform/speech/sphinx/front_end.h"
#include "platform/speech/sphinx/warp_fit.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace voxquill {

double pieceWarp(DictationDecoder& decoder, const ModelGaussians& model, const Samples& piece, bool noisy) {
    if (noisy || isNarrowBand(piece.data(), piece.size())) return decoding::unwarped;
    const std::size_t measured = std::min(piece.size(), decoding::warpMeasuredSamples);
    std::vector<double> likelihoods;
    for (const double warp : decoding::warps) {
        const std::unique_ptr<FrontEnd> frontEnd = decoder.measuringFrontEnd(warp);
        if (!frontEnd) return decoding::unwarped;
        likelihoods.push_back(
            meanLogLikelihood(frontEnd->cepstraOf(piece.data(), measured), frontEnd->cepstrumWidth(), model));
    }
    return decoding::warps[fittest(likelihoods, decoding::unwarpedIndex)];
}

}  // namespace voxquill
