#pragma once

#include "platform/audio/samples.h"
#include "platform/speech/sphinx/model_gaussians.h"

namespace voxquill {

class DictationDecoder;

// The frequency warp a recording's piece is decoded under (an index into
// decoding::warps): the one under which the start of the piece fits the
// model's sounds best, when the piece is clean wide-band audio; else none.
// Noise pulls the fit towards the widest warp whatever the voice, and
// narrow-band audio has no upper formants to fit. `piece` is the audio as
// the decoder will take it; `decoder` lends its front end's settings.
std::size_t pieceWarp(const DictationDecoder& decoder, const ModelGaussians& model, const Samples& piece, bool noisy);

}  // namespace voxquill
