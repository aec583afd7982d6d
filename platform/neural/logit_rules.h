#pragma once

#include "platform/neural/model_config.h"
#include "platform/neural/vocabulary.h"

#include <cstddef>
#include <vector>

namespace voxquill::neural {

// The time in a window a timestamp token stands for.
inline constexpr double secondsPerTimestamp = 0.02;

// Which tokens may come next in a transcript: never the model's suppressed
// tokens nor a special one but the end of the text, and at the first step
// neither a blank nor the end. A transcript without timestamps has no
// timestamp token either. One with them follows the model's own rules: the
// text is made of segments, each a timestamp, text and a closing
// timestamp, and opens with a timestamp no later than a second; a timestamp
// that ends a segment may be followed by the next one's opening timestamp,
// never by text; timestamps never go back; and when the timestamps
// together are likelier than any single other token, a timestamp comes
// next. Made once a model.
// Fails: never.
// Owns: copies what it needs of the vocabulary and configuration; `logits`
// and `sampled` are borrowed for the call.
// Threads: any; read-only once made.
class LogitRules {
public:
    LogitRules(const Vocabulary& vocabulary, const ModelConfig& config);

    // Sets the scores of the tokens not allowed after `sampled` (the
    // tokens generated so far) to -infinity, in one row of `vocabulary`
    // scores, for a transcript with or without timestamps.
    void apply(float* logits, const std::vector<TokenId>& sampled, bool timed) const;

    bool isTimestamp(TokenId token) const { return token >= timestampBegin_; }

    // A timestamp token's time in its window, in seconds.
    double secondsOf(TokenId timestamp) const {
        return static_cast<double>(timestamp - timestampBegin_) * secondsPerTimestamp;
    }

private:
    void applyTimestampOrder(float* logits, const std::vector<TokenId>& sampled) const;
    void applyTimestampLikelihood(float* logits) const;

    std::vector<TokenId> always_;
    std::vector<TokenId> atFirst_;
    TokenId endOfText_;
    TokenId firstSpecial_;
    TokenId timestampBegin_;
    TokenId vocabulary_;
};

// In place: a row of scores to log-probabilities.
// Fails: never.
// Owns: takes `logits` borrowed for the call.
// Threads: any.
void logSoftmax(float* logits, std::size_t count);

}  // namespace voxquill::neural
