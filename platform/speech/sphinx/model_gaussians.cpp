#include "platform/speech/sphinx/model_gaussians.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace voxquill {

namespace {

// The engine's floor on a variance (-varfloor).
constexpr float varianceFloor = 1e-4f;
// Frames scored together, so that each dimension's means and precisions
// are read from memory once for all of them: one frame at a time, the
// scoring waited on memory.
constexpr std::size_t framesAtOnce = 8;

// One of the model's parameter files: a text header, then a byte-order
// mark, the counts and the numbers.
struct ParameterFile {
    std::int32_t codebooks = 0;
    std::vector<std::int32_t> streamWidths;
    std::int32_t densities = 0;
    std::vector<float> values;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool readValues(std::FILE* in, void* into, std::size_t count) {
    return std::fread(into, 4, count, in) == count;
}

std::optional<ParameterFile> readParameterFile(const std::string& path) {
    const std::unique_ptr<std::FILE, FileCloser> in(std::fopen(path.c_str(), "rb"));
    if (!in) return std::nullopt;
    char line[256];
    bool headerEnded = false;
    while (!headerEnded && std::fgets(line, sizeof line, in.get()) != nullptr) {
        headerEnded = std::strstr(line, "endhdr") != nullptr;
    }
    ParameterFile file;
    std::uint32_t mark = 0;
    std::int32_t streams = 0;
    std::int32_t total = 0;
    if (!headerEnded || !readValues(in.get(), &mark, 1) || mark != 0x11223344u ||
        !readValues(in.get(), &file.codebooks, 1) || !readValues(in.get(), &streams, 1) ||
        !readValues(in.get(), &file.densities, 1) || streams <= 0 || streams > 8 || file.codebooks <= 0 ||
        file.densities <= 0) {
        return std::nullopt;
    }
    file.streamWidths.resize(static_cast<std::size_t>(streams));
    if (!readValues(in.get(), file.streamWidths.data(), file.streamWidths.size()) || !readValues(in.get(), &total, 1)) {
        return std::nullopt;
    }
    std::int64_t expected = 0;
    for (const std::int32_t width : file.streamWidths) expected += width;
    expected *= static_cast<std::int64_t>(file.codebooks) * file.densities;
    if (total <= 0 || total != expected) return std::nullopt;
    file.values.resize(static_cast<std::size_t>(total));
    if (!readValues(in.get(), file.values.data(), file.values.size())) return std::nullopt;
    return file;
}

bool sameShape(const ParameterFile& a, const ParameterFile& b) {
    return a.codebooks == b.codebooks && a.densities == b.densities && a.streamWidths == b.streamWidths;
}

std::vector<GaussianStream> emptyStreams(const ParameterFile& means) {
    std::vector<GaussianStream> streams(means.streamWidths.size());
    std::size_t offset = 0;
    for (std::size_t s = 0; s < streams.size(); ++s) {
        streams[s].offset = offset;
        streams[s].width = static_cast<std::size_t>(means.streamWidths[s]);
        streams[s].count = static_cast<std::size_t>(means.codebooks) * static_cast<std::size_t>(means.densities);
        streams[s].means.resize(streams[s].width * streams[s].count);
        streams[s].halfInversePrecisions.resize(streams[s].width * streams[s].count);
        streams[s].logNorms.assign(streams[s].count, 0.0f);
        offset += streams[s].width;
    }
    return streams;
}

// The files hold codebook by codebook, stream by stream, Gaussian by
// Gaussian, dimension by dimension.
ModelGaussians gaussiansOf(const ParameterFile& means, const ParameterFile& variances) {
    ModelGaussians model{emptyStreams(means)};
    std::size_t at = 0;
    for (std::size_t codebook = 0; codebook < static_cast<std::size_t>(means.codebooks); ++codebook) {
        for (GaussianStream& stream : model.streams) {
            for (std::size_t density = 0; density < static_cast<std::size_t>(means.densities); ++density) {
                const std::size_t g = codebook * static_cast<std::size_t>(means.densities) + density;
                double logNorm = 0.0;
                for (std::size_t j = 0; j < stream.width; ++j, ++at) {
                    const float variance = std::max(varianceFloor, variances.values[at]);
                    stream.means[j * stream.count + g] = means.values[at];
                    stream.halfInversePrecisions[j * stream.count + g] = -0.5f / variance;
                    logNorm -= 0.5 * std::log(2.0 * M_PI * static_cast<double>(variance));
                }
                stream.logNorms[g] = static_cast<float>(logNorm);
            }
        }
    }
    return model;
}

// The scoring reads the model's Gaussians, which no thread writes once they
// are read, and writes the caller's own buffers: the thread sanitizer's
// watch on each of its millions of reads and writes a piece made file mode
// several times slower under it, for no race it could find.
#define UNRACED __attribute__((no_sanitize("thread")))

// exp(x) for x <= 0, to a few parts in 10^7, in arithmetic the compiler can
// do for many values at once (the C library's exp is a call a value):
// 2^(x log2 e), its whole part put in the exponent's bits and its fraction
// by a polynomial.
UNRACED inline float expOfNegative(float x) {
    const float t = std::max(x, -87.0f) * 1.44269504f;
    const auto whole = static_cast<std::int32_t>(t) - (t < static_cast<float>(static_cast<std::int32_t>(t)) ? 1 : 0);
    const float f = t - static_cast<float>(whole);
    const float fraction =
        1.0f +
        f * (0.693147182f + f * (0.240226507f + f * (0.0555041087f + f * (0.00961812911f + f * 0.00133335581f))));
    const auto bits = static_cast<std::uint32_t>(whole + 127) << 23;
    float scale = 0.0f;
    std::memcpy(&scale, &bits, sizeof scale);
    return fraction * scale;
}

// The log of the mean of exp(scores).
UNRACED inline float logOfMean(const float* scores, std::size_t count) {
    const float best = *std::max_element(scores, scores + count);
    float sum = 0.0f;
    for (std::size_t g = 0; g < count; ++g) sum += expOfNegative(scores[g] - best);
    return best + std::log(sum / static_cast<float>(count));
}

// The scoring itself, inlined into each of the versions below.
[[gnu::always_inline]] UNRACED inline double summedLogLikelihoodIn(const GaussianStream& stream,
                                                                   const std::vector<float>& features,
                                                                   std::size_t width) {
    const std::size_t frames = width == 0 ? 0 : features.size() / width;
    const std::size_t count = stream.count;
    std::vector<float> scores(framesAtOnce * count);
    double total = 0.0;
    for (std::size_t first = 0; first < frames; first += framesAtOnce) {
        const std::size_t batch = std::min(framesAtOnce, frames - first);
        for (std::size_t f = 0; f < batch; ++f)
            std::copy(stream.logNorms.begin(), stream.logNorms.end(), &scores[f * count]);
        for (std::size_t j = 0; j < stream.width; ++j) {
            const float* const mean = &stream.means[j * count];
            const float* const scale = &stream.halfInversePrecisions[j * count];
            for (std::size_t f = 0; f < batch; ++f) {
                const float x = features[(first + f) * width + stream.offset + j];
                float* const score = &scores[f * count];
                for (std::size_t g = 0; g < count; ++g) {
                    const float d = x - mean[g];
                    score[g] += d * d * scale[g];
                }
            }
        }
        for (std::size_t f = 0; f < batch; ++f) total += logOfMean(&scores[f * count], count);
    }
    return total;
}

// The package is built for any x86-64; most of its machines do eight floats
// at a time, which halves the scoring's time.
[[gnu::target("avx2,fma")]] UNRACED double summedLogLikelihoodWide(const GaussianStream& stream,
                                                                   const std::vector<float>& features,
                                                                   std::size_t width) {
    return summedLogLikelihoodIn(stream, features, width);
}

UNRACED double summedLogLikelihoodNarrow(const GaussianStream& stream, const std::vector<float>& features,
                                         std::size_t width) {
    return summedLogLikelihoodIn(stream, features, width);
}

bool hasWideArithmetic() {
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return wide;
}

}  // namespace

std::size_t ModelGaussians::featureWidth() const {
    return streams.empty() ? 0 : streams.back().offset + streams.back().width;
}

std::optional<ModelGaussians> loadModelGaussians(const std::string& folder) {
    const std::optional<ParameterFile> means = readParameterFile(folder + "/means");
    const std::optional<ParameterFile> variances = readParameterFile(folder + "/variances");
    if (!means || !variances || !sameShape(*means, *variances)) return std::nullopt;
    return gaussiansOf(*means, *variances);
}

double summedLogLikelihood(const GaussianStream& stream, const std::vector<float>& features, std::size_t width) {
    return hasWideArithmetic() ? summedLogLikelihoodWide(stream, features, width)
                               : summedLogLikelihoodNarrow(stream, features, width);
}

}  // namespace voxquill
