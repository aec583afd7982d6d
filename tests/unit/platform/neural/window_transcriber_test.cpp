/*
 * Runs a real model, loaded once for the suite, over recordings read from disk and compares the
 * words of each transcript with an expected text, once with the default beam width and once with
 * width 1. It also checks that silence and seeded noise give empty text, and it tests
 * compressionRatio on its own. Every comparison goes through words(), so case and punctuation
 * never decide a result. The suite skips when the model, the vocabulary or the config fails to
 * load, because rules_ is set only when all three load.
 */
#include "platform/neural/window_transcriber.h"
#include "neural_model_folder.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/neural/logit_rules.h"
#include "platform/neural/model_config.h"
#include "platform/neural/neural_settings.h"

#include <gtest/gtest.h>

#include <cctype>

namespace voxquill::neural {
namespace {

// What the reference runtime makes of these recordings with the same model,
// decoded as a piece is (data/make_transcript_expectations.py), with the
// beam and one hypothesis at a time.
const std::pair<const char*, const char*> expected[] = {
    {"librivox/sense_and_sensibility_01_austen_64kb-0880.wav", "He was not an ill-disposed young man."},
    {"librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
     "Had he married a more amiable woman, he might have been made still more respectable than he was."},
    {"cards/002.wav", "4, Queen of Cloves"},
    {"cards/005.wav", "8 of spades, 4 of close, 7 of hearts."},
};
// Width 1 has its own expectations: for the cards recording the greedy text lacks the comma of the
// beam text, which words() drops anyway.
const std::pair<const char*, const char*> expectedGreedy[] = {
    {"librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
     "Had he married a more amiable woman, he might have been made still more respectable than he was."},
    {"cards/002.wav", "4 Queen of Cloves"},
};
constexpr const char* testRecordings = "/usr/share/pocketsphinx/test/data/";

// Reads blocks until read fails or returns an empty block, and scales int16 to [-1, 1) by dividing
// by 32768: -32768 becomes -1.0 and 16384 becomes 0.5. A failed open is only an expectation
// failure, so the caller gets an empty vector and the test goes on.
std::vector<float> recording(const std::string& path) {
    std::string error;
    const auto reader = AudioFileReader::open(path, error);
    EXPECT_TRUE(reader) << error;
    std::vector<float> audio;
    Samples samples;
    while (reader && reader->read(samples, error) && !samples.empty())
        for (std::int16_t sample : samples) audio.push_back(sample / 32768.0f);
    return audio;
}

// The words of a text, in lower case, without punctuation: the arithmetic's
// precision moves a comma or a question mark (the runtime itself differs so
// between float32 and int8), not a word.
std::string words(const std::string& text) {
    // Keeps letters, digits, apostrophes and hyphens in lower case, and collapses runs of spaces
    // to one: "4, Queen" gives "4 queen", because the comma is dropped and the space after it is
    // kept. Other characters vanish without leaving a space, so "a.b" gives "ab".
    std::string kept;
    for (char c : text) {
        // isalnum and tolower need a value representable as unsigned char, so a negative char must
        // not reach them.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '\'' || c == '-')
            kept += static_cast<char>(std::tolower(byte));
        else if (c == ' ' && !kept.empty() && kept.back() != ' ')
            kept += ' ';
    }
    // Drops a space left at the end, as in "man. " before the period is dropped.
    if (!kept.empty() && kept.back() == ' ') kept.pop_back();
    return kept;
}

class RealModel : public ::testing::Test {
protected:
    // The pool exists only while the model loads. model_ and vocabulary_ may be set while rules_
    // stays null, so SetUp checks rules_ alone.
    static void SetUpTestSuite() {
        const std::string folder = testing::installedModelFolder();
        std::string error;
        ComputePool pool(2);
        model_ = loadWhisperModel(folder + "/model.bin", pool, error).release();
        vocabulary_ = Vocabulary::load(folder, error).release();
        ModelConfig config;
        if (model_ && vocabulary_ && loadModelConfig(folder, config, error))
            rules_ = new LogitRules(*vocabulary_, config);
    }

    void SetUp() override {
        if (rules_ == nullptr) GTEST_SKIP() << "the neural model is not installed";
    }

    // Each call builds a new pool and transcriber, so no decoding state carries from one recording
    // to the next; language("en") is dereferenced without a check.
    std::string transcribe(const std::vector<float>& audio, std::size_t beamWidth = settings::beamWidth) {
        ComputePool pool(2);
        WindowTranscriber transcriber(*model_, *vocabulary_, *rules_, pool);
        return transcriber.transcribe(audio, *vocabulary_->language("en"), beamWidth);
    }

    // static inline keeps one loaded model for every test in the suite instead of one load per
    // test.
    static inline WhisperModel* model_ = nullptr;
    static inline Vocabulary* vocabulary_ = nullptr;
    static inline LogitRules* rules_ = nullptr;
};

TEST_F(RealModel, RecordingsGiveTheReferenceRuntimesWords) {
    for (const auto& [name, text] : expected)
        EXPECT_EQ(words(transcribe(recording(std::string(testRecordings) + name))), words(text)) << name;
}

TEST_F(RealModel, OneHypothesisAtATimeGivesTheReferenceRuntimesGreedyWords) {
    for (const auto& [name, text] : expectedGreedy)
        EXPECT_EQ(words(transcribe(recording(std::string(testRecordings) + name), 1)), words(text)) << name;
}

TEST_F(RealModel, SilenceAndNoiseGiveNoWords) {
    // 80000 samples of exact zero.
    EXPECT_EQ(transcribe(std::vector<float>(16000 * 5, 0.0f)), "");
    std::vector<float> noise(16000 * 5);
    // A linear congruential generator seeded with 1, so the noise is the same on every run.
    std::uint32_t state = 1;
    for (float& sample : noise) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 fall in [0, 1), and scaling then shifting puts the
        // sample in [-0.3, 0.3).
        sample = static_cast<float>(state >> 8) / 16777216.0f * 0.6f - 0.3f;
    }
    EXPECT_EQ(transcribe(noise), "");
}

// Twenty copies of one phrase must land above 2.4 and a sentence of speech below it, while empty
// text gives exactly 0.
TEST(CompressionRatio, RepetitionCompressesFarBetterThanSpeech) {
    std::string loop;
    for (int i = 0; i < 20; ++i) loop += "I don't know. ";
    EXPECT_GT(compressionRatio(loop), 2.4);
    EXPECT_LT(compressionRatio("Had he married a more amiable woman, he might have been made still more respectable."),
              2.4);
    EXPECT_EQ(compressionRatio(""), 0.0);
}

}  // namespace
}  // namespace voxquill::neural
