/*
 * Compares logMelSpectrogram with golden values in a text fixture: chosen frames band by band,
 * per-frame and per-band means, frame counts for several lengths, and one very short input. The
 * fixture's recording is rebuilt here by arithmetic. Its sample sum and sum of squares are checked
 * first, so a different recording is reported apart from a different spectrogram. Further tests
 * cover silence, the floor set from the loudest value, and identical results from concurrent
 * calls. Values are read band-major, at band*frames + frame.
 */
#include "platform/neural/log_mel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace voxquill::neural {
namespace {

// Golden values from the reference runtime (faster-whisper's
// FeatureExtractor), made by data/make_front_end_fixture.py, which says how.
// They are written with 6 decimals; ours agree to within 1e-5 where they
// were made, so 1e-4 leaves room for another processor's rounding.
constexpr double tolerance = 1e-4;
const std::string fixturePath = std::string(VOXQUILL_NEURAL_TEST_DATA) + "/front_end_fixture.txt";

struct Fixture {
    std::map<std::string, std::vector<double>> rows;  // "frame 40", "frame_means", "short 30", "length 160", ...
    // read is true only if at least one row was parsed, so a missing file fails plainly instead of
    // comparing nothing.
    bool read = false;
};

// Each line holds a key, then numbers; blank lines and lines starting with '#' are skipped. A
// repeated key keeps its last line.
Fixture readFixture() {
    Fixture fixture;
    std::ifstream file(fixturePath);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        // These keys carry an index or a length as a second word, which joins the key, for example
        // "frame 40" or "length 160".
        if (key == "frame" || key == "short" || key == "length") {
            std::string which;
            words >> which;
            key += " " + which;
        }
        std::vector<double> values;
        double value = 0;
        while (words >> value) values.push_back(value);
        fixture.rows[key] = values;
    }
    fixture.read = !fixture.rows.empty();
    return fixture;
}

double number(const Fixture& fixture, const std::string& key) {
    const auto found = fixture.rows.find(key);
    // Gives NaN for a missing or empty row instead of throwing.
    return found == fixture.rows.end() || found->second.empty() ? std::nan("") : found->second[0];
}

// The recording make_front_end_fixture.py describes, by the same arithmetic.
std::vector<std::int16_t> syntheticRecording(std::size_t count) {
    const double pi = 3.141592653589793;
    std::vector<std::int16_t> pcm(count);
    for (std::size_t n = 0; n < count; ++n) {
        // At 16000 samples a second, 19200 samples is 1.2 s and 3200 is 0.2 s. A 440 Hz tone at
        // amplitude 0.1 runs through the first 1.2 s. From 0.2 s a sweep is added whose phase 100u
        // + 3450u² gives a frequency of 100 + 6900u Hz, reaching 7000 Hz at 1.2 s.
        const double t = static_cast<double>(n) / 16000.0;
        double s = 0.0;
        if (n < 19200) s += 0.1 * std::sin(2.0 * pi * 440.0 * t);
        if (n >= 3200 && n < 19200) {
            const double u = t - 0.2;
            s += 0.3 * std::sin(2.0 * pi * (100.0 * u + 3450.0 * u * u));
        }
        // Rounds half up to 16 bits. The peak, 0.4*32767, stays in range.
        pcm[n] = static_cast<std::int16_t>(std::floor(32767.0 * s + 0.5));
    }
    return pcm;
}

std::vector<float> asSamples(const std::vector<std::int16_t>& pcm) {
    std::vector<float> samples;
    // Dividing by 32768 maps int16 values into [-1, 1).
    for (const std::int16_t value : pcm) samples.push_back(static_cast<float>(value) / 32768.0f);
    return samples;
}

float at(const LogMel& mel, std::size_t band, std::size_t frame) {
    // Values are band-major: all frames of band 0, then band 1, and so on.
    return mel.values[band * mel.frames + frame];
}

TEST(LogMel, MatchesTheReferenceRuntimeOnASyntheticRecording) {
    const Fixture fixture = readFixture();
    ASSERT_TRUE(fixture.read) << "cannot read " << fixturePath;
    // The sample count comes from the fixture, so the rebuilt recording has its length.
    const auto count = static_cast<std::size_t>(number(fixture, "samples"));
    const std::vector<std::int16_t> pcm = syntheticRecording(count);
    std::int64_t sum = 0;
    std::int64_t sumOfSquares = 0;
    for (const std::int16_t value : pcm) {
        sum += value;
        sumOfSquares += std::int64_t{value} * value;
    }
    // These checksums confirm that the rebuilt recording is the fixture's own before any output is
    // compared.
    ASSERT_EQ(sum, static_cast<std::int64_t>(number(fixture, "pcm_sum"))) << "not the fixture's recording";
    ASSERT_EQ(sumOfSquares, static_cast<std::int64_t>(number(fixture, "pcm_sum_of_squares")));

    const std::vector<float> samples = asSamples(pcm);
    const LogMel mel = logMelSpectrogram(samples.data(), samples.size());
    ASSERT_EQ(mel.frames, static_cast<std::size_t>(number(fixture, "frames")));
    ASSERT_EQ(mel.values.size(), melBands * mel.frames);

    double largest = 0;
    std::size_t framesShown = 0;
    for (const auto& [key, values] : fixture.rows) {
        // Only "frame N" rows are used; "frame_means" has an underscore after "frame", not a
        // space, so it is skipped.
        if (key.rfind("frame ", 0) != 0) continue;
        const auto frame = static_cast<std::size_t>(std::stoul(key.substr(6)));
        ASSERT_LT(frame, mel.frames);
        ASSERT_EQ(values.size(), melBands);
        for (std::size_t band = 0; band < melBands; ++band) {
            EXPECT_NEAR(at(mel, band, frame), values[band], tolerance) << "band " << band << " frame " << frame;
            largest = std::max(largest, std::abs(at(mel, band, frame) - values[band]));
        }
        ++framesShown;
    }
    // At least 5 frames must have been compared, so a thin fixture cannot pass unnoticed.
    EXPECT_GE(framesShown, 5u);

    const std::vector<double>& frameMeans = fixture.rows.at("frame_means");
    ASSERT_EQ(frameMeans.size(), mel.frames);
    for (std::size_t frame = 0; frame < mel.frames; ++frame) {
        double total = 0;
        for (std::size_t band = 0; band < melBands; ++band) total += at(mel, band, frame);
        EXPECT_NEAR(total / melBands, frameMeans[frame], tolerance) << "frame " << frame;
    }
    const std::vector<double>& bandMeans = fixture.rows.at("band_means");
    ASSERT_EQ(bandMeans.size(), melBands);
    for (std::size_t band = 0; band < melBands; ++band) {
        double total = 0;
        for (std::size_t frame = 0; frame < mel.frames; ++frame) total += at(mel, band, frame);
        EXPECT_NEAR(total / static_cast<double>(mel.frames), bandMeans[band], tolerance) << "band " << band;
    }
    // The worst difference is recorded as a test property in the test report.
    RecordProperty("largest_difference", std::to_string(largest));
}

TEST(LogMel, MatchesTheReferenceRuntimeWhereTheCentringReflectsMoreThanOnce) {
    const Fixture fixture = readFixture();
    ASSERT_TRUE(fixture.read) << "cannot read " << fixturePath;
    // 30 samples is far shorter than a frame, which is where the test's name says the centring
    // reflects more than once. The row holds the frame count, then one value per band.
    const std::vector<double>& expected = fixture.rows.at("short 30");  // frames, then the values
    ASSERT_EQ(expected.size(), 1 + melBands);
    const std::vector<float> samples = asSamples(syntheticRecording(30));
    const LogMel mel = logMelSpectrogram(samples.data(), samples.size());
    ASSERT_EQ(mel.frames, static_cast<std::size_t>(expected[0]));
    for (std::size_t band = 0; band < melBands; ++band) {
        EXPECT_NEAR(at(mel, band, 0), expected[1 + band], tolerance) << "band " << band;
    }
}

TEST(LogMel, HasAsManyFramesAsTheReferenceRuntime) {
    const Fixture fixture = readFixture();
    ASSERT_TRUE(fixture.read) << "cannot read " << fixturePath;
    std::size_t lengths = 0;
    for (const auto& [key, values] : fixture.rows) {
        if (key.rfind("length ", 0) != 0) continue;
        // N samples of silence must give the fixture's frame count for "length N".
        const auto count = static_cast<std::size_t>(std::stoul(key.substr(7)));
        const std::vector<float> silence(count, 0.0f);
        const LogMel mel = logMelSpectrogram(silence.data(), count);
        EXPECT_EQ(mel.frames, static_cast<std::size_t>(values.at(0))) << count << " samples";
        EXPECT_EQ(mel.values.size(), melBands * mel.frames);
        ++lengths;
    }
    EXPECT_GE(lengths, 5u);
    // 30 s make 3001 frames, as faster-whisper has them: its windows take
    // the first 3000.
    const std::vector<float> window(480000, 0.0f);
    EXPECT_EQ(logMelSpectrogram(window.data(), window.size()).frames, 3001u);
}

TEST(LogMel, SilenceIsTheFloorEverywhere) {
    // Even no samples gives one frame.
    const LogMel none = logMelSpectrogram(nullptr, 0);
    ASSERT_EQ(none.frames, 1u);
    const std::vector<float> silence(1600, 0.0f);
    const LogMel mel = logMelSpectrogram(silence.data(), silence.size());
    // The counts here fit one frame per 160 samples plus one: 0 gives 1, 1600 gives 11, and 480000
    // gives 3001.
    ASSERT_EQ(mel.frames, 11u);
    for (const LogMel* each : {&none, &mel}) {
        // Every value of silence is (-10 + 4)/4 = -1.5.
        for (const float value : each->values) EXPECT_FLOAT_EQ(value, (-10.0f + 4.0f) / 4.0f);
    }
}

TEST(LogMel, FloorsAtEightBelowTheLoudestValueOfTheCall) {
    // One second of samples: the first half is a sine advancing 0.3 radians per sample at
    // amplitude 0.5, and the second half is silent.
    std::vector<float> samples(16000, 0.0f);
    for (std::size_t n = 0; n < 8000; ++n)
        samples[n] = 0.5f * static_cast<float>(std::sin(0.3 * static_cast<double>(n)));
    const LogMel mel = logMelSpectrogram(samples.data(), samples.size());
    float loudest = -100;
    float quietest = 100;
    for (const float value : mel.values) {
        loudest = std::max(loudest, value);
        quietest = std::min(quietest, value);
    }
    EXPECT_NEAR(quietest, loudest - 2.0f, 1e-5);  // 8 in log10, scaled by 1/4
    // The last frame of band 0 falls in the silent half, so it sits on the floor.
    EXPECT_FLOAT_EQ(at(mel, 0, mel.frames - 1), quietest);
}

TEST(LogMel, GivesTheSameOnSeveralThreadsAtOnce) {
    const std::vector<float> samples = asSamples(syntheticRecording(24000));
    // The single-thread result is the reference. Four threads then run the same input at the same
    // moment, and each must equal it exactly, so calls cannot share mutable state.
    const LogMel alone = logMelSpectrogram(samples.data(), samples.size());
    std::vector<LogMel> results(4);
    std::vector<std::thread> threads;
    for (LogMel& result : results) {
        // Each thread writes only its own element of results, and all are joined before any result
        // is read.
        threads.emplace_back([&samples, &result] { result = logMelSpectrogram(samples.data(), samples.size()); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const LogMel& result : results) {
        EXPECT_EQ(result.frames, alone.frames);
        EXPECT_EQ(result.values, alone.values);
    }
}

}  // namespace
}  // namespace voxquill::neural
