// The warp's fit on synthetic cepstra: frames shaped like the model's sounds
// fit better than the same frames stretched or squeezed, and the fittest is
// chosen among warps.

#include "platform/speech/sphinx/warp_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace voxquill {
namespace {

constexpr std::size_t width = 2;

// Gaussians at the points a stream of `width` dimensions is drawn around.
GaussianStream streamAt(std::size_t offset, const std::vector<std::vector<float>>& points, float variance) {
    GaussianStream stream;
    stream.offset = offset;
    stream.width = width;
    stream.count = points.size();
    stream.means.resize(width * points.size());
    stream.halfInversePrecisions.assign(width * points.size(), -0.5f / variance);
    for (std::size_t g = 0; g < points.size(); ++g) {
        for (std::size_t j = 0; j < width; ++j) stream.means[j * points.size() + g] = points[g][j];
    }
    stream.logNorms.assign(points.size(), static_cast<float>(-std::log(2 * M_PI * variance)));
    return stream;
}

// Sounds at (+-2, +-2) about the mean; the deltas' streams about 0.
ModelGaussians model() {
    const std::vector<std::vector<float>> sounds{{2, 2}, {-2, -2}, {2, -2}, {-2, 2}};
    const std::vector<std::vector<float>> still{{0, 0}};
    return {{streamAt(0, sounds, 0.25f), streamAt(width, still, 4.0f), streamAt(2 * width, still, 4.0f)}};
}

// Each sound held for thirty frames, `scale` times as far from the mean as the
// model's, about a level of 40 (c0 stays positive).
std::vector<float> cepstraOfSounds(float scale) {
    std::mt19937 random(7);
    std::normal_distribution<float> jitter(0.0f, 0.3f);
    const float sounds[4][width] = {{2, 2}, {-2, -2}, {2, -2}, {-2, 2}};
    std::vector<float> cepstra;
    for (int repeat = 0; repeat < 10; ++repeat) {
        for (const auto& sound : sounds) {
            for (int frame = 0; frame < 30; ++frame) {
                for (std::size_t j = 0; j < width; ++j) cepstra.push_back(40.0f + scale * sound[j] + jitter(random));
            }
        }
    }
    return cepstra;
}

TEST(WarpFit, FramesShapedLikeTheModelsSoundsFitBestAndAreChosen) {
    const ModelGaussians sounds = model();
    std::vector<double> likelihoods;
    for (const float scale : {0.6f, 1.0f, 1.5f}) {
        likelihoods.push_back(meanLogLikelihood(cepstraOfSounds(scale), width, sounds));
    }
    EXPECT_GT(likelihoods[1], likelihoods[0]);
    EXPECT_GT(likelihoods[1], likelihoods[2]);
    EXPECT_EQ(fittest(likelihoods, 0), 1u);
}

TEST(WarpFit, TooFewFramesOrAModelOfOtherFeaturesTellNothing) {
    const ModelGaussians sounds = model();
    const std::vector<float> all = cepstraOfSounds(1.0f);
    EXPECT_TRUE(std::isnan(meanLogLikelihood({all.begin(), all.begin() + 6 * width}, width, sounds)));
    EXPECT_TRUE(std::isnan(meanLogLikelihood(all, width + 1, sounds)));
    EXPECT_TRUE(std::isnan(meanLogLikelihood(all, width, ModelGaussians{})));
}

TEST(WarpFit, TheFittestSkipsWhatIsNotANumberAndKeepsTheFallbackOnATie) {
    EXPECT_EQ(fittest({-3.0, NAN, -1.0, -2.0}, 0), 2u);
    EXPECT_EQ(fittest({-1.0, -2.0, -1.0}, 2), 2u);
    EXPECT_EQ(fittest({NAN, NAN}, 1), 1u);
    EXPECT_EQ(fittest({NAN, -5.0}, 0), 1u);
    EXPECT_EQ(fittest({}, 2), 2u);
}

}  // namespace
}  // namespace voxquill
