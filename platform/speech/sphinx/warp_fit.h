#pragma once

#include "platform/speech/sphinx/model_gaussians.h"

#include <cstddef>
#include <vector>

namespace voxquill {

// How well a recording's cepstra (`width` values a frame, a frame after
// another) fit the model's sounds: the mean log-likelihood of its louder
// half of frames under all of the model's Gaussians, normalised by the
// recording's own mean and with the deltas the model's features take (the
// cepstra, their deltas and double deltas: three streams of `width`). On
// one scale whatever the front end's warp, which the engine's own scores,
// normalised frame by frame, are not. Not a number when there are too few
// frames, or the model takes other features.
double meanLogLikelihood(const std::vector<float>& cepstra, std::size_t width, const ModelGaussians& model);

// The index of the highest of `likelihoods`; `fallback` when none is a
// number.
std::size_t fittest(const std::vector<double>& likelihoods, std::size_t fallback);

}  // namespace voxquill
