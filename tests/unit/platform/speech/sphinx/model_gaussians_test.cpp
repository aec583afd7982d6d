// The model's Gaussians as its parameter files hold them, and a frame's
// likelihood under a stream of them.

#include "platform/speech/sphinx/model_gaussians.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace voxquill {
namespace {

// Copies the raw bytes of `value` in the host's byte order, `sizeof value` of them, so an int32 or
// a float adds four bytes.
template <typename T>
void append(std::string& bytes, T value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A parameter file as the model's trainer writes one.
std::string parameterFile(std::int32_t codebooks, const std::vector<std::int32_t>& widths, std::int32_t densities,
                          const std::vector<float>& values) {
    // Text header lines up to "endhdr", then binary data: a fixed 32-bit word, the codebook,
    // stream and density counts, each stream's width, and the number of values followed by the
    // values.
    std::string bytes = "s3\nversion 1.0\nchksum0 no\nendhdr\n";
    append(bytes, std::uint32_t{0x11223344});
    append(bytes, codebooks);
    append(bytes, static_cast<std::int32_t>(widths.size()));
    append(bytes, densities);
    for (const std::int32_t width : widths) append(bytes, width);
    append(bytes, static_cast<std::int32_t>(values.size()));
    for (const float value : values) append(bytes, value);
    return bytes;
}

// Log density of a one-dimensional normal: -0.5 ln(2π·variance) - (x - mean)² / (2·variance).
double logNormal(double x, double mean, double variance) {
    return -0.5 * std::log(2 * M_PI * variance) - (x - mean) * (x - mean) / (2 * variance);
}

// Two streams, one of two dimensions and one of one, two Gaussians each: in
// the files, codebook by codebook, stream by stream, Gaussian by Gaussian.
struct TwoStreams {
    // Stream 0's Gaussians have means (0, 1) and (4, 5), stream 1's -1 and 3; the variances follow
    // the same order. That is 1 codebook × (2 + 1) dimensions × 2 densities = 6 values per file.
    std::vector<float> means{0, 1, 4, 5, -1, 3};
    std::vector<float> variances{1, 2, 0.5f, 1, 1, 4};
};

TEST(ModelGaussians, ReadsEachStreamAndScoresAFrameUnderTheirMixture) {
    const testing::TempDir folder;
    const TwoStreams model;
    folder.write("means", parameterFile(1, {2, 1}, 2, model.means));
    folder.write("variances", parameterFile(1, {2, 1}, 2, model.variances));
    const std::optional<ModelGaussians> loaded = loadModelGaussians(folder.path());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->streams.size(), 2u);
    // Feature width 3 is the streams' widths 2 + 1; stream 1 starts at offset 2, after stream 0's
    // two dimensions.
    EXPECT_EQ(loaded->featureWidth(), 3u);
    EXPECT_EQ(loaded->streams[1].offset, 2u);

    // The expected score weights the two Gaussians equally and adds the per-dimension log
    // densities, as for diagonal variances.
    const auto mixture = [](double x, double y) {
        return std::log(0.5 * std::exp(logNormal(x, 0, 1) + logNormal(y, 1, 2)) +
                        0.5 * std::exp(logNormal(x, 4, 0.5) + logNormal(y, 5, 1)));
    };
    // One frame of width 3: stream 0 reads 0.5 and 2.0, stream 1 reads 1.0 at its offset 2.
    const std::vector<float> frame{0.5f, 2.0f, 1.0f};
    EXPECT_NEAR(summedLogLikelihood(loaded->streams[0], frame, 3), mixture(0.5, 2.0), 1e-4);
    const double second = std::log(0.5 * std::exp(logNormal(1, -1, 1)) + 0.5 * std::exp(logNormal(1, 3, 4)));
    EXPECT_NEAR(summedLogLikelihood(loaded->streams[1], frame, 3), second, 1e-4);

    // More frames than are scored at once: each counts once.
    std::vector<float> frames;
    double sum = 0;
    // 19 frames with x = 0.25t and y = 1 - x; the third value, 0, lies outside stream 0. The
    // tolerance is looser because nineteen terms are summed.
    for (int t = 0; t < 19; ++t) {
        const float x = 0.25f * static_cast<float>(t);
        frames.insert(frames.end(), {x, 1.0f - x, 0.0f});
        sum += mixture(x, 1.0 - x);
    }
    EXPECT_NEAR(summedLogLikelihood(loaded->streams[0], frames, 3), sum, 1e-3);
}

TEST(ModelGaussians, FilesThatAreMissingCutShortOrOfAnotherShapeGiveNone) {
    const TwoStreams model;
    const std::string means = parameterFile(1, {2, 1}, 2, model.means);
    const std::string variances = parameterFile(1, {2, 1}, 2, model.variances);
    {
        // Means without a variances file.
        const testing::TempDir folder;
        folder.write("means", means);
        EXPECT_FALSE(loadModelGaussians(folder.path()));
    }
    {
        const testing::TempDir folder;
        // Means four bytes short, one float missing.
        folder.write("means", means.substr(0, means.size() - 4));
        folder.write("variances", variances);
        EXPECT_FALSE(loadModelGaussians(folder.path()));
    }
    {
        const testing::TempDir folder;
        folder.write("means", means);
        // Widths swapped to {1, 2}: the same six values, but a shape that differs from the means'.
        folder.write("variances", parameterFile(1, {1, 2}, 2, model.variances));
        EXPECT_FALSE(loadModelGaussians(folder.path()));
    }
    {
        const testing::TempDir folder;
        // A header followed by text where binary counts should be.
        folder.write("means", "s3\nendhdr\nnot numbers");
        folder.write("variances", variances);
        EXPECT_FALSE(loadModelGaussians(folder.path()));
    }
}

}  // namespace
}  // namespace voxquill
