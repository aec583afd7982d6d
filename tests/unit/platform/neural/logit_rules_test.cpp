#include "platform/neural/logit_rules.h"
#include "platform/neural/window_segments.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace voxquill::neural {
namespace {

using voxquill::testing::TempDir;

constexpr TokenId endOfText = 3;
constexpr TokenId firstTimestamp = 12;
constexpr int timestampCount = 100;  // <|0.00|> to <|1.98|>

TokenId at(double seconds) {
    return firstTimestamp + static_cast<TokenId>(std::lround(seconds / secondsPerTimestamp));
}

// A vocabulary in the model's layout: three text tokens, the specials,
// then the timestamps; one of the text tokens suppressed always.
class TimestampRules : public ::testing::Test {
protected:
    void SetUp() override {
        std::string json = R"(["a", "b", "c", "<|endoftext|>", "<|startoftranscript|>", "<|en|>", "<|translate|>",
            "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nocaptions|>", "<|notimestamps|>")";
        for (int i = 0; i < timestampCount; ++i) json += ", \"<|" + std::to_string(i * 2 / 100.0) + "|>\"";
        folder_.write("vocabulary.json", json + "]");
        std::string error;
        vocabulary_ = Vocabulary::load(folder_.path(), error);
        ASSERT_TRUE(vocabulary_) << error;
        ASSERT_EQ(vocabulary_->timestampBegin(), firstTimestamp);
        ModelConfig config;
        config.suppressed = {2};
        config.suppressedFirst = {endOfText};
        rules_ = std::make_unique<LogitRules>(*vocabulary_, config);
    }

    // Which tokens may follow `sampled` when the model scores every token
    // alike but gives `favourite` (if any) a lead of `lead`.
    std::vector<bool> allowedAfter(const std::vector<TokenId>& sampled, TokenId favourite = -1, float lead = 0,
                                   bool timed = true) {
        std::vector<float> logits(vocabulary_->size(), 0.0f);
        if (favourite >= 0) logits[static_cast<std::size_t>(favourite)] = lead;
        rules_->apply(logits.data(), sampled, timed);
        std::vector<bool> allowed;
        for (float score : logits) allowed.push_back(std::isfinite(score));
        return allowed;
    }

    TempDir folder_;
    std::unique_ptr<Vocabulary> vocabulary_;
    std::unique_ptr<LogitRules> rules_;
};

TEST_F(TimestampRules, TextWithoutTimestampsHasNeitherTimestampsNorSpecials) {
    // First: text not suppressed; not the end, no special, no timestamp.
    std::vector<bool> allowed = allowedAfter({}, -1, 0, false);
    EXPECT_TRUE(allowed[0] && allowed[1]);
    for (TokenId token = 2; token < static_cast<TokenId>(allowed.size()); ++token)
        EXPECT_FALSE(allowed[token]) << token;
    // Then the end too.
    allowed = allowedAfter({0}, -1, 0, false);
    EXPECT_TRUE(allowed[endOfText]);
    for (TokenId token = endOfText + 1; token < static_cast<TokenId>(allowed.size()); ++token)
        EXPECT_FALSE(allowed[token]) << token;
}

TEST_F(TimestampRules, TextOpensWithATimestampWithinASecond) {
    const std::vector<bool> allowed = allowedAfter({});
    for (TokenId token = 0; token < firstTimestamp; ++token) EXPECT_FALSE(allowed[token]) << token;
    EXPECT_TRUE(allowed[at(0.0)]);
    EXPECT_TRUE(allowed[at(1.0)]);
    EXPECT_FALSE(allowed[at(1.02)]);
}

TEST_F(TimestampRules, SegmentsAlternateTextAndTimestampsThatNeverGoBack) {
    // After the opening timestamp: text (never the suppressed token) or the
    // end, no timestamp.
    std::vector<bool> allowed = allowedAfter({at(0.5)}, 0, 10.0f);
    EXPECT_TRUE(allowed[0]);
    EXPECT_FALSE(allowed[2]);
    EXPECT_TRUE(allowed[endOfText]);
    EXPECT_FALSE(allowed[at(0.5)]);
    EXPECT_FALSE(allowed[at(1.5)]);
    // Within the text: more text, or a closing timestamp later than the
    // opening one.
    allowed = allowedAfter({at(0.5), 0}, 1, 10.0f);
    EXPECT_TRUE(allowed[1]);
    EXPECT_FALSE(allowed[at(0.5)]);
    EXPECT_TRUE(allowed[at(0.52)]);
    // After a closing timestamp: the next segment's opening, at the same
    // time or later, or the end; no text, and no special token.
    allowed = allowedAfter({at(0.5), 0, 1, at(1.2)}, endOfText, 10.0f);
    EXPECT_FALSE(allowed[0]);
    EXPECT_TRUE(allowed[endOfText]);
    EXPECT_FALSE(allowed[vocabulary_->startOfTranscript()]);
    EXPECT_FALSE(allowed[vocabulary_->noTimestamps()]);
    EXPECT_FALSE(allowed[at(1.18)]);
    EXPECT_TRUE(allowed[at(1.2)]);
    // After an opening timestamp that follows a closing one: text again.
    allowed = allowedAfter({at(0.5), 0, at(1.2), at(1.2)}, 1, 10.0f);
    EXPECT_TRUE(allowed[1]);
    EXPECT_FALSE(allowed[at(1.5)]);
}

TEST_F(TimestampRules, TimestampsLikelierTogetherThanAnyTextComeNext) {
    // Each timestamp is 50 times less likely than the text token "a", but
    // the 99 allowed after the opening one are likelier together: no text.
    std::vector<bool> allowed = allowedAfter({at(0.0), 1}, 0, std::log(50.0f));
    EXPECT_FALSE(allowed[0]);
    EXPECT_TRUE(allowed[at(1.0)]);
    // With a lead the timestamps together do not beat, text stays allowed.
    allowed = allowedAfter({at(0.0), 1}, 0, std::log(1000.0f));
    EXPECT_TRUE(allowed[0]);
    EXPECT_TRUE(allowed[at(1.0)]);
}

TEST_F(TimestampRules, SegmentsGiveTheirTextAndWhereTheLastClosedOneEnds) {
    // Two closed segments, the last closing at 1.5 s.
    WindowSegments segments = readSegments({at(0.0), 0, 1, at(0.8), at(0.8), 1, at(1.5)}, *rules_);
    EXPECT_EQ(segments.text, (std::vector<TokenId>{0, 1, 1}));
    EXPECT_EQ(segments.closedTextTokens, 3u);
    EXPECT_DOUBLE_EQ(segments.closedEndSeconds, 1.5);
    EXPECT_FALSE(segments.unfinished());
    // A segment opened and never closed: its text is not in a closed one.
    segments = readSegments({at(0.0), 0, at(0.8), at(0.8), 1, 0}, *rules_);
    EXPECT_EQ(segments.text, (std::vector<TokenId>{0, 1, 0}));
    EXPECT_EQ(segments.closedTextTokens, 1u);
    EXPECT_DOUBLE_EQ(segments.closedEndSeconds, 0.8);
    EXPECT_TRUE(segments.unfinished());
    // An opening timestamp with no text closes nothing.
    segments = readSegments({at(0.0), 0, at(0.8), at(1.0)}, *rules_);
    EXPECT_DOUBLE_EQ(segments.closedEndSeconds, 0.8);
    EXPECT_FALSE(segments.unfinished());
    EXPECT_FALSE(readSegments({}, *rules_).unfinished());
}

}  // namespace
}  // namespace voxquill::neural
