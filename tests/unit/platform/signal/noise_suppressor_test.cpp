/*
 * Feeds synthetic noisy tone bursts through NoiseSuppressor and measures the result after the
 * first second. Noise in the gaps must fall by more than 3 dB, and tone power must stay within 1.5
 * dB. Output must match input in length, and feeding in odd chunks must give the same samples as
 * one call. The tone must come out in phase with the input, and streams of short lengths must come
 * out whole once drain runs.
 */
#include "platform/signal/noise_suppressor.h"

#include "synthetic_signal.h"

#include <gtest/gtest.h>

namespace voxquill {
namespace {

using namespace synthetic;

// drain must follow process, or samples still held inside are missing. If create fails the result
// is empty, which the size assertions then report.
Samples suppressedWhole(const Samples& audio) {
    std::string error;
    const std::unique_ptr<NoiseSuppressor> suppressor = NoiseSuppressor::create(error);
    Samples out;
    if (!suppressor) return out;
    suppressor->process(audio.data(), audio.size(), out);
    suppressor->drain(out);
    return out;
}

TEST(NoiseSuppressor, TakesTheNoiseOutAndKeepsTheTone) {
    const Samples clean = toneBursts(4 * second);
    const Samples noise = whiteNoise(clean.size(), 15.0);
    const Samples noisy = mixed(clean, noise);
    const Samples out = suppressedWhole(noisy);
    ASSERT_EQ(out.size(), noisy.size());
    // Past the first second, which the suppressor learns the noise from.
    auto later = [](auto where) { return [where](std::size_t i) { return i >= second && where(i); }; };
    EXPECT_LT(decibels(meanPower(out, later(inGap)) / meanPower(noise, later(inGap))), -3.0);
    EXPECT_NEAR(decibels(meanPower(out, later(inTone)) / meanPower(clean, later(inTone))), 0.0, 1.5);
}

TEST(NoiseSuppressor, EverySampleComesOutOnceInItsPlace) {
    const Samples clean = toneBursts(2 * second);
    const Samples noisy = mixed(clean, whiteNoise(clean.size(), 15.0));
    const Samples whole = suppressedWhole(noisy);
    ASSERT_EQ(whole.size(), noisy.size());

    // Odd chunks, a lone sample among them, give the very same samples.
    std::string error;
    const std::unique_ptr<NoiseSuppressor> suppressor = NoiseSuppressor::create(error);
    ASSERT_TRUE(suppressor);
    Samples chunked;
    // The cycle of sizes includes a lone sample and sizes just under and over 160, so block
    // boundaries land at many offsets.
    const std::size_t sizes[] = {1, 159, 161, 7, 320, 1000, 33};
    for (std::size_t at = 0, k = 0; at < noisy.size(); ++k) {
        const std::size_t count = std::min(sizes[k % std::size(sizes)], noisy.size() - at);
        suppressor->process(noisy.data() + at, count, chunked);
        // Output never runs ahead of input: after at + count samples in, no more than that many
        // are out.
        EXPECT_LE(chunked.size(), at + count);
        at += count;
    }
    suppressor->drain(chunked);
    EXPECT_EQ(chunked, whole);

    // No delay: the tone comes out in phase with the tone that went in (the
    // preprocessor's own frame late would be 0.4 of a period off).
    double product = 0.0;
    double cleanPower = 0.0;
    double outPower = 0.0;
    for (std::size_t i = second; i < clean.size(); ++i) {
        if (!inTone(i)) continue;
        product += static_cast<double>(clean[i]) * whole[i];
        cleanPower += static_cast<double>(clean[i]) * clean[i];
        outPower += static_cast<double>(whole[i]) * whole[i];
    }
    EXPECT_GT(product / std::sqrt(cleanPower * outPower), 0.9);
}

TEST(NoiseSuppressor, ShortStreamsComeOutWhole) {
    // Lengths include 0 and values on each side of 96 and 256, and each must come out at exactly
    // its own length.
    for (std::size_t length : {0, 1, 95, 96, 97, 160, 255, 256, 257}) {
        const Samples audio = whiteNoise(length, 0.0);
        EXPECT_EQ(suppressedWhole(audio).size(), length) << length;
    }
}

}  // namespace
}  // namespace voxquill
