/*
 * Tests loading a model from a weights file, running its audio encoder and feeding its text
 * decoder, all on the tiny random model from tinyModelBytes. TinyModelTest loads the model and
 * encodes one synthetic log-mel window in SetUp; scoresAfter feeds a batch of sequences through a
 * TextDecoder in chunks and returns the last scores. The checks are that the sizes come from the
 * weights, that results do not depend on thread count or chunk size, that reorder carries decoder
 * state over to the new slots, and that a missing weight is named in the error.
 */
#include "platform/neural/whisper_model.h"
#include "model_file_writer.h"
#include "platform/neural/compute_pool.h"
#include "platform/neural/encoder.h"
#include "platform/neural/text_decoder.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace voxquill::neural {
namespace {

using testing::TinyModel;
using testing::tinyModelBytes;

std::unique_ptr<WhisperModel> loadTiny(const voxquill::testing::TempDir& dir, const std::string& bytes,
                                       std::string& error) {
    // The pool is destroyed when this returns, and the model is later used with another pool.
    ComputePool pool(2);
    return loadWhisperModel(dir.write("model.bin", bytes), pool, error);
}

LogMel tinyWindow() {
    LogMel window;
    // 20 frames of 4 bands, 80 sine values in all. The encoder turns them into 10 positions of
    // width 8, as the size check on audio_ asserts.
    window.frames = 2 * TinyModel::audioPositions;
    for (std::size_t i = 0; i < TinyModel::mels * window.frames; ++i)
        window.values.push_back(std::sin(0.37f * static_cast<float>(i)));
    return window;
}

void expectNear(const std::vector<float>& a, const std::vector<float>& b) {
    ASSERT_EQ(a.size(), b.size());
    // The absolute tolerance of 1e-4 admits differences of rounding alone.
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-4f) << i;
}

class TinyModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        model_ = loadTiny(dir_, tinyModelBytes(), error);
        ASSERT_TRUE(model_) << error;
        encodeAudio(*model_, pool_, tinyWindow(), audio_);
    }

    // The scores after feeding each sequence its tokens, `step` at a time.
    std::vector<float> scoresAfter(const std::vector<std::vector<TokenId>>& sequences, std::size_t step) {
        // Each feed takes step tokens from every sequence, laid out one sequence after another,
        // and only the last call's logits are returned. All sequences must be the same length, and
        // that length a multiple of step.
        TextDecoder decoder(*model_, pool_, audio_, sequences.size());
        std::vector<float> logits;
        for (std::size_t from = 0; from < sequences[0].size(); from += step) {
            std::vector<TokenId> tokens;
            for (const auto& sequence : sequences)
                tokens.insert(tokens.end(), sequence.begin() + static_cast<std::ptrdiff_t>(from),
                              sequence.begin() + static_cast<std::ptrdiff_t>(from + step));
            decoder.feed(tokens, step, logits);
        }
        return logits;
    }

    voxquill::testing::TempDir dir_;
    // Three threads here, against the one-thread pool in the encoder test.
    ComputePool pool_{3};
    std::unique_ptr<WhisperModel> model_;
    std::vector<float> audio_;
};

TEST_F(TinyModelTest, ReadsTheModelsSizesFromItsWeights) {
    const Dimensions& d = model_->dimensions;
    EXPECT_EQ(d.width, TinyModel::width);
    EXPECT_EQ(d.heads, 2u);
    EXPECT_EQ(d.melBands, TinyModel::mels);
    EXPECT_EQ(d.encoderLayers, 1u);
    EXPECT_EQ(d.decoderLayers, 1u);
    EXPECT_EQ(d.vocabulary, TinyModel::vocabulary);
    EXPECT_EQ(d.textPositions, TinyModel::textPositions);
    EXPECT_EQ(audio_.size(), TinyModel::audioPositions * TinyModel::width);
}

// Recomputes the states on one thread and compares them with SetUp's result from three.
TEST_F(TinyModelTest, TheEncoderGivesTheSameStatesOnAnyNumberOfThreads) {
    ComputePool alone(1);
    std::vector<float> states;
    encodeAudio(*model_, alone, tinyWindow(), states);
    expectNear(states, audio_);
}

TEST_F(TinyModelTest, TokensFedOneAtATimeScoreAsTokensFedTogether) {
    // Two sequences of four ids, all below the vocabulary of 12.
    const std::vector<std::vector<TokenId>> sequences{{1, 5, 7, 2}, {3, 3, 0, 11}};
    expectNear(scoresAfter(sequences, 1), scoresAfter(sequences, 4));
    expectNear(scoresAfter(sequences, 2), scoresAfter(sequences, 4));
}

TEST_F(TinyModelTest, AReorderedSequenceGoesOnFromItsParentsTokens) {
    TextDecoder decoder(*model_, pool_, audio_, 3);
    std::vector<float> logits;
    decoder.feed({1, 2, 3, 4, 5, 6}, 2, logits);
    // The first feed gave the three slots {1,2}, {3,4} and {5,6}. Reordering by {2,2,0} makes them
    // {5,6}, {5,6} and {1,2}, so adding 9, 8 and 7 must score like the fresh sequences below.
    decoder.reorder({2, 2, 0});
    decoder.feed({9, 8, 7}, 1, logits);
    const std::vector<float> fresh = scoresAfter({{5, 6, 9}, {5, 6, 8}, {1, 2, 7}}, 1);
    expectNear(logits, fresh);
}

TEST(WhisperModel, AMissingOrMisshapenWeightIsNamedAndNothingIsLoaded) {
    voxquill::testing::TempDir dir;
    std::string error;
    // Leaving out one bias must fail, with an error that names it.
    EXPECT_FALSE(loadTiny(dir, tinyModelBytes(1, "decoder/layer_0/ffn/linear_1/bias"), error));
    EXPECT_NE(error.find("decoder/layer_0/ffn/linear_1/bias"), std::string::npos) << error;

    // A file holding one decoder variable and no encoder weights must fail with some message.
    testing::ModelFileWriter noEncoder;
    noEncoder.addFloats("decoder/embeddings/weight", {2, 2}, {0, 0, 0, 0});
    error.clear();
    EXPECT_FALSE(loadTiny(dir, noEncoder.bytes(), error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace voxquill::neural
