#pragma once

#include "platform/neural/model_config.h"
#include "platform/neural/vocabulary.h"

#include <cstddef>
#include <vector>

namespace voxquill::neural {

// Which tokens may come next in a transcript without timestamps: never the
// model's suppressed ones, nor any special or timestamp token but the end
// of the text, and at the first step neither a blank nor the end. Made
// once a model; read-only after, any threads.
class LogitRules {
public:
    LogitRules(const Vocabulary& vocabulary, const ModelConfig& config);

    // Sets the scores of the tokens not allowed at generated step `step`
    // (0 for the first) to -infinity, in one row of `vocabulary` scores.
    void apply(float* logits, std::size_t step) const;

private:
    std::vector<TokenId> always_;
    std::vector<TokenId> atFirst_;
    std::size_t firstSpecial_;
    std::size_t vocabulary_;
};

// In place: a row of scores to log-probabilities.
void logSoftmax(float* logits, std::size_t count);

}  // namespace voxquill::neural
