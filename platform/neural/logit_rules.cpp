#include "platform/neural/logit_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace voxquill::neural {

namespace {

constexpr float blocked = -std::numeric_limits<float>::infinity();

void block(float* logits, const std::vector<TokenId>& ids, std::size_t count) {
    for (TokenId id : ids)
        if (id >= 0 && static_cast<std::size_t>(id) < count) logits[id] = blocked;
}

}  // namespace

LogitRules::LogitRules(const Vocabulary& vocabulary, const ModelConfig& config)
    : always_(config.suppressed),
      atFirst_(config.suppressedFirst),
      firstSpecial_(static_cast<std::size_t>(vocabulary.startOfTranscript())),
      vocabulary_(vocabulary.size()) {}

void LogitRules::apply(float* logits, std::size_t step) const {
    block(logits, always_, vocabulary_);
    std::fill(logits + std::min(firstSpecial_, vocabulary_), logits + vocabulary_, blocked);
    if (step == 0) block(logits, atFirst_, vocabulary_);
}

void logSoftmax(float* logits, std::size_t count) {
    const float largest = *std::max_element(logits, logits + count);
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += std::exp(static_cast<double>(logits[i] - largest));
    const float shift = largest + static_cast<float>(std::log(sum));
    for (std::size_t i = 0; i < count; ++i) logits[i] -= shift;
}

}  // namespace voxquill::neural
