/*
 * Masks a row of next-token scores down to the tokens a transcript may continue with, and turns
 * rows into log-probabilities. apply blocks the configured suppressed ids and the special range,
 * and adds the first-step ids when nothing is sampled yet. For timed transcripts it then runs the
 * order rules before the likelihood rule, so the likelihood rule sees the order rules' blocks. A
 * blocked score is -infinity, which every exponential here turns into zero weight.
 */
#include "platform/neural/logit_rules.h"

#include "platform/neural/neural_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace voxquill::neural {

namespace {

constexpr float blocked = -std::numeric_limits<float>::infinity();

// Ids that are negative or past the row are skipped rather than written.
void block(float* logits, const std::vector<TokenId>& ids, std::size_t count) {
    for (TokenId id : ids)
        if (id >= 0 && static_cast<std::size_t>(id) < count) logits[id] = blocked;
}

}  // namespace

LogitRules::LogitRules(const Vocabulary& vocabulary, const ModelConfig& config)
    : always_(config.suppressed),
      atFirst_(config.suppressedFirst),
      endOfText_(vocabulary.endOfText()),
      firstSpecial_(vocabulary.startOfTranscript()),
      timestampBegin_(vocabulary.timestampBegin()),
      vocabulary_(static_cast<TokenId>(vocabulary.size())) {}

void LogitRules::apply(float* logits, const std::vector<TokenId>& sampled, bool timed) const {
    const std::size_t count = static_cast<std::size_t>(vocabulary_);
    block(logits, always_, count);
    // Untimed, the fill runs to the row's end and so covers every timestamp too; timed, it stops
    // where timestamps begin. Both ends are clamped to the row.
    const TokenId lastBlocked = timed ? std::min(timestampBegin_, vocabulary_) : vocabulary_;
    std::fill(logits + std::min(firstSpecial_, vocabulary_), logits + lastBlocked, blocked);
    if (sampled.empty()) block(logits, atFirst_, count);
    if (!timed) return;
    applyTimestampOrder(logits, sampled);
    applyTimestampLikelihood(logits);
}

// Timestamps together likelier than any one other token: the compared sums
// share the row's normalizer, so the raw scores do.
void LogitRules::applyTimestampLikelihood(float* logits) const {
    const float* timestamps = logits + timestampBegin_;
    const float* end = logits + vocabulary_;
    const float largestTimestamp = *std::max_element(timestamps, end);
    // If every timestamp is blocked, the largest is -infinity and the subtraction below would
    // yield NaN, so the row is left as it is.
    if (largestTimestamp == blocked) return;
    double sum = 0;
    for (const float* score = timestamps; score < end; ++score)
        sum += std::exp(static_cast<double>(*score - largestTimestamp));
    // Log-sum-exp, shifted by the largest timestamp score so no exponential overflows, compared
    // with the best single other score.
    const double timestampScore = largestTimestamp + std::log(sum);
    const float largestOther = *std::max_element(logits, logits + timestampBegin_);
    if (timestampScore > largestOther) std::fill(logits, logits + timestampBegin_, blocked);
}

void LogitRules::applyTimestampOrder(float* logits, const std::vector<TokenId>& sampled) const {
    if (sampled.empty()) {
        // Text opens with a timestamp, early in the window.
        std::fill(logits, logits + timestampBegin_, blocked);
        // Rounds the setting to the nearest timestamp step; for example, a setting of 1.0 gives
        // timestampBegin_ + 50, and every later timestamp is blocked.
        const auto latest = timestampBegin_ + static_cast<TokenId>(settings::latestFirstTimestampSeconds /
                                                                   secondsPerTimestamp + 0.5);
        if (latest + 1 < vocabulary_) std::fill(logits + latest + 1, logits + vocabulary_, blocked);
        return;
    }
    const bool lastWasTimestamp = isTimestamp(sampled.back());
    // Two timestamps in a row, or a lone first one, means the last one opened a segment; a
    // timestamp after text closed one.
    const bool pairEnded = sampled.size() < 2 || isTimestamp(sampled[sampled.size() - 2]);
    if (lastWasTimestamp && pairEnded) {
        std::fill(logits + timestampBegin_, logits + vocabulary_, blocked);  // text next
    } else if (lastWasTimestamp) {
        std::fill(logits, logits + endOfText_, blocked);  // a segment closed: no text next
    }
    // Timestamps never go back; after a closing one, the next segment may
    // open at the same time.
    const auto last = std::find_if(sampled.rbegin(), sampled.rend(), [this](TokenId t) { return isTimestamp(t); });
    if (last == sampled.rend()) return;
    // After a closing timestamp the next may repeat it; otherwise it must be later. A segment
    // opened at timestampBegin_ + 30 closes at + 31 or later.
    const TokenId earliest = (lastWasTimestamp && !pairEnded) ? *last : *last + 1;
    std::fill(logits + timestampBegin_, logits + std::min(earliest, vocabulary_), blocked);
}

void logSoftmax(float* logits, std::size_t count) {
    // The largest score is subtracted before exponentiating so the sum stays finite; count must be
    // at least 1 for the dereference.
    const float largest = *std::max_element(logits, logits + count);
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += std::exp(static_cast<double>(logits[i] - largest));
    const float shift = largest + static_cast<float>(std::log(sum));
    for (std::size_t i = 0; i < count; ++i) logits[i] -= shift;
}

}  // namespace voxquill::neural
