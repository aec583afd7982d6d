/*
 * Picks the decoding warp for a piece by scoring the start of the piece, under each warp's front
 * end, against the model's Gaussians and taking the best score. Noisy or narrow-band pieces skip
 * the measurement.
 */
#include "platform/speech/sphinx/piece_warp.h"

#include "platform/signal/band.h"
#include "platform/speech/sphinx/decoder_settings.h"
#include "platform/speech/sphinx/dictation_decoder.h"
#include "platform/speech/sphinx/front_end.h"
#include "platform/speech/sphinx/warp_fit.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace voxquill {

std::size_t pieceWarp(const DictationDecoder& decoder, const ModelGaussians& model, const Samples& piece, bool noisy) {
    if (noisy || isNarrowBand(piece.data(), piece.size())) return decoding::unwarpedIndex;
    // Only the first warpMeasuredSamples are scored, which bounds the cost, and a shorter piece is
    // scored whole.
    const std::size_t measured = std::min(piece.size(), decoding::warpMeasuredSamples);
    std::vector<double> likelihoods;
    for (std::size_t warp = 0; warp < std::size(decoding::warps); ++warp) {
        FrontEnd& frontEnd = decoder.measuringFrontEnd(warp);
        likelihoods.push_back(
            meanLogLikelihood(frontEnd.cepstraOf(piece.data(), measured), frontEnd.cepstrumWidth(), model));
    }
    // A warp with too few frames scores NaN, so when all of them do, the piece stays unwarped.
    return fittest(likelihoods, decoding::unwarpedIndex);
}

}  // namespace voxquill
