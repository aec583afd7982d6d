// The real engine under a warp of its front end: a piece of clean speech is
// measured and decoded under one of the warps, its words kept; noisy and
// narrow-band pieces are decoded unwarped.

#include "platform/speech/sphinx/piece_warp.h"

#include "platform/audio/resampler.h"
#include "platform/speech/sphinx/decoder_settings.h"
#include "platform/speech/sphinx/dictation_decoder.h"
#include "platform/speech/sphinx/model_registry.h"
#include "whole_recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace voxquill {
namespace {

const char* const clip = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0920.wav";

std::optional<LanguageModel> installedModel() {
    const std::optional<LanguageModel> model = findModel({"/usr/share/pocketsphinx/model"}, "en-US");
    if (!model || !isUsable(*model)) return std::nullopt;
    return model;
}

// The words of `audio` decoded as a recording's piece under `warp`.
std::vector<std::string> wordsUnder(DictationDecoder& decoder, std::size_t warp, const Samples& audio) {
    std::string error;
    EXPECT_TRUE(decoder.useWarp(warp, error)) << error;
    EXPECT_EQ(decoder.warp(), warp);
    EXPECT_TRUE(decoder.beginPiece(audio.data(), audio.size(), error)) << error;
    for (std::size_t at = 0; at < audio.size(); at += decoding::recordingFeedSamples) {
        const std::size_t count = std::min(decoding::recordingFeedSamples, audio.size() - at);
        EXPECT_TRUE(decoder.feed(audio.data() + at, count, error)) << error;
    }
    EXPECT_TRUE(decoder.endAudio(error)) << error;
    return decoder.takeWords();
}

// Word errors of `words` against `reference`: substitutions, insertions and
// deletions, the fewest that turn one into the other.
std::size_t wordErrors(const std::vector<std::string>& reference, const std::vector<std::string>& words) {
    std::vector<std::size_t> previous(words.size() + 1);
    for (std::size_t j = 0; j <= words.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= reference.size(); ++i) {
        std::vector<std::size_t> current(words.size() + 1);
        current[0] = i;
        for (std::size_t j = 1; j <= words.size(); ++j) {
            const std::size_t substituted = previous[j - 1] + (reference[i - 1] == words[j - 1] ? 0 : 1);
            current[j] = std::min({substituted, previous[j] + 1, current[j - 1] + 1});
        }
        previous = current;
    }
    return previous.back();
}

// The installed model, the clip, and a decoder of the widest search.
class PieceWarp : public ::testing::Test {
protected:
    void SetUp() override {
        model = installedModel();
        if (!model) GTEST_SKIP() << "the en-us model is not installed";
        audio = wholeRecording(clip);
        ASSERT_FALSE(audio.empty());
        std::string error;
        decoder = DictationDecoder::create(*model, decoding::recordingSearches[0], error);
        ASSERT_TRUE(decoder) << error;
    }

    std::optional<LanguageModel> model;
    Samples audio;
    std::unique_ptr<DictationDecoder> decoder;
};

// Every warp keeps most of the words, one decoder going from warp to warp
// piece after piece. Measured: 3 errors unwarped (the last three words
// lost), 6 at the widest warp.
TEST_F(PieceWarp, EachWarpKeepsMostWordsOfACleanClip) {
    const std::vector<std::string> reference{"had",   "he",   "married",     "a",    "more", "amiable",
                                             "woman", "he",   "might",       "have", "been", "made",
                                             "still", "more", "respectable", "than", "he",   "was"};
    for (std::size_t warp = 0; warp < std::size(decoding::warps); ++warp) {
        const std::vector<std::string> words = wordsUnder(*decoder, warp, audio);
        std::string text;
        for (const auto& word : words) text += word + " ";
        EXPECT_LE(wordErrors(reference, words), 7u) << "warp " << decoding::warps[warp] << ": " << text;
    }
}

Samples narrowBandCopy(const Samples& audio) {
    std::vector<float> halfRate;
    for (std::size_t i = 0; i < audio.size(); i += 2) halfRate.push_back(static_cast<float>(audio[i]) / 32768.0f);
    Resampler resampler;
    std::vector<float> back;
    std::string error;
    EXPECT_TRUE(resampler.convert(halfRate.data(), halfRate.size(), 8000, back, error)) << error;
    EXPECT_TRUE(resampler.drain(back, error)) << error;
    Samples narrow;
    for (const float value : back)
        narrow.push_back(static_cast<std::int16_t>(std::clamp(value * 32768.0f, -32768.0f, 32767.0f)));
    return narrow;
}

TEST_F(PieceWarp, CleanSpeechGetsAMeasuredWarpAndNoisyOrNarrowBandSpeechNone) {
    const std::optional<ModelGaussians> gaussians = loadModelGaussians(model->acousticModel);
    ASSERT_TRUE(gaussians);
    const std::size_t measured = pieceWarp(*decoder, *gaussians, audio, false);
    EXPECT_LT(measured, std::size(decoding::warps));
    EXPECT_EQ(pieceWarp(*decoder, *gaussians, audio, false), measured) << "the same audio, the same warp";
    EXPECT_EQ(pieceWarp(*decoder, *gaussians, audio, true), decoding::unwarpedIndex);
    const Samples narrow = narrowBandCopy(audio);
    ASSERT_GT(narrow.size(), audio.size() * 9 / 10);
    EXPECT_EQ(pieceWarp(*decoder, *gaussians, narrow, false), decoding::unwarpedIndex);
    EXPECT_EQ(decoder->warp(), decoding::unwarpedIndex) << "measuring leaves the decoder's own front end as it was";
}

}  // namespace
}  // namespace voxquill
