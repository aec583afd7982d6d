/*
 * Scores cepstra against a model's Gaussians so that frequency warps can be compared. The median
 * first value (energy) keeps the louder half of frames. The cepstra less their mean are expanded
 * to cepstrum, delta and double delta, and the log-likelihoods summed over the streams are
 * averaged per kept frame. fittest then takes the highest score, skipping NaNs.
 */
#include "platform/speech/sphinx/warp_fit.h"

#include <algorithm>
#include <cmath>

namespace voxquill {

namespace {

// Fewer frames than the deltas' window tell nothing.
constexpr std::size_t fewestFrames = 8;

// The frames less their mean over the frames of some energy (the engine
// leaves frames of no energy out of its mean too).
std::vector<float> lessTheirMean(const std::vector<float>& cepstra, std::size_t width) {
    std::vector<double> sum(width, 0.0);
    std::size_t summed = 0;
    for (std::size_t at = 0; at < cepstra.size(); at += width) {
        // A negative first value marks a frame too quiet to count in the mean.
        if (cepstra[at] < 0) continue;
        for (std::size_t j = 0; j < width; ++j) sum[j] += cepstra[at + j];
        ++summed;
    }
    std::vector<float> normalised = cepstra;
    // With no frame to average, the cepstra come back as they were.
    if (summed == 0) return normalised;
    // The mean is taken from the louder frames but subtracted from every frame.
    for (std::size_t at = 0; at < normalised.size(); at += width) {
        for (std::size_t j = 0; j < width; ++j)
            normalised[at + j] -= static_cast<float>(sum[j] / static_cast<double>(summed));
    }
    return normalised;
}

float medianEnergy(const std::vector<float>& cepstra, std::size_t width) {
    std::vector<float> energies;
    for (std::size_t at = 0; at < cepstra.size(); at += width) energies.push_back(cepstra[at]);
    // For an even count this is the upper middle: 10 frames give index 5, the sixth smallest.
    const auto middle = energies.begin() + static_cast<std::ptrdiff_t>(energies.size() / 2);
    std::nth_element(energies.begin(), middle, energies.end());
    return *middle;
}

// Frame `t`'s cepstrum, its delta over two frames each side, and its double
// delta, the ends held at the first and last frames, as the engine's
// "1s_c_d_dd" features are.
void featureAt(const std::vector<float>& frames, std::size_t width, std::size_t count, std::size_t t,
               std::vector<float>& feature) {
    const auto row = [&](std::ptrdiff_t offset) {
        // Offsets past either end are clamped: at t = 0, row(-2) is frame 0, and at the last
        // frame, row(3) is that frame.
        const std::ptrdiff_t at = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(t) + offset, 0,
                                                             static_cast<std::ptrdiff_t>(count) - 1);
        return &frames[static_cast<std::size_t>(at) * width];
    };
    for (std::size_t j = 0; j < width; ++j) {
        feature[j] = row(0)[j];
        // The delta is frame t+2 less frame t-2.
        feature[width + j] = row(2)[j] - row(-2)[j];
        // The double delta is the delta at t+1 (row 3 less row -1) less the delta at t-1 (row 1
        // less row -3).
        feature[2 * width + j] = (row(3)[j] - row(-1)[j]) - (row(1)[j] - row(-3)[j]);
    }
}

}  // namespace

double meanLogLikelihood(const std::vector<float>& cepstra, std::size_t width, const ModelGaussians& model) {
    // A zero width yields no frames, and so NaN.
    const std::size_t count = width == 0 ? 0 : cepstra.size() / width;
    // With 13 cepstra per frame, the model must take 39-value features.
    if (count < fewestFrames || model.featureWidth() != 3 * width) return NAN;
    const float loud = medianEnergy(cepstra, width);
    const std::vector<float> frames = lessTheirMean(cepstra, width);
    std::vector<float> feature(3 * width);
    std::vector<float> features;
    for (std::size_t t = 0; t < count; ++t) {
        // Energy is compared on the raw cepstra. Every frame at or above the median is kept, which
        // is at least half of them, so the division below never divides by zero.
        if (cepstra[t * width] < loud) continue;
        featureAt(frames, width, count, t, feature);
        features.insert(features.end(), feature.begin(), feature.end());
    }
    double total = 0.0;
    // Each stream scores its own slice of every feature, starting at the stream's offset.
    for (const GaussianStream& stream : model.streams) total += summedLogLikelihood(stream, features, feature.size());
    // The total is divided by the number of kept frames.
    return total / static_cast<double>(features.size() / feature.size());
}

std::size_t fittest(const std::vector<double>& likelihoods, std::size_t fallback) {
    std::size_t best = fallback;
    for (std::size_t i = 0; i < likelihoods.size(); ++i) {
        if (std::isnan(likelihoods[i])) continue;
        // A fallback that is out of range or NaN gives way to the first number. After that only a
        // strictly higher score wins, so with {NaN, -5, -3} and fallback 0, best moves to 1 and
        // then to 2.
        if (best >= likelihoods.size() || std::isnan(likelihoods[best]) || likelihoods[i] > likelihoods[best]) best = i;
    }
    return best;
}

}  // namespace voxquill
