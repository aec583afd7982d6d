#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace voxquill {

// All of an acoustic model's Gaussians, stream by stream, as one mixture a
// stream with equal weights: how well a frame fits the model's sounds at
// all, whichever sound it is. Read once, then read-only: any thread.
struct GaussianStream {
    std::size_t offset = 0;  // of the stream's first dimension in a feature vector
    std::size_t width = 0;
    std::size_t count = 0;
    // Dimension by dimension, a value a Gaussian, so that a frame is scored
    // against all of them in one pass over each dimension.
    std::vector<float> means;
    std::vector<float> halfInversePrecisions;  // -1 / (2 variance)
    std::vector<float> logNorms;               // -log((2 pi)^(width/2) sqrt(det))
};

struct ModelGaussians {
    std::vector<GaussianStream> streams;
    std::size_t featureWidth() const;
};

// The Gaussians of the acoustic model in `folder` (its files "means" and
// "variances"); absent when they cannot be read or do not match.
std::optional<ModelGaussians> loadModelGaussians(const std::string& folder);

// The sum over `features` (a frame after another, `width` values each) of
// the log of the mean of the stream's Gaussians at each frame.
double summedLogLikelihood(const GaussianStream& stream, const std::vector<float>& features, std::size_t width);

}  // namespace voxquill
