#pragma once

#include "platform/neural/logit_rules.h"
#include "platform/neural/text_decoder.h"

#include <cstdint>
#include <vector>

namespace voxquill::neural {

// What one search of a window found: its text tokens (without the end of
// text) and how sure the model was of them.
struct WindowDecoding {
    std::vector<TokenId> tokens;
    double averageLogProbability = 0;  // per token, the end of text counted
};

struct SearchInputs {
    const LogitRules& rules;
    bool timed;  // the text with timestamps
    std::vector<TokenId> prompt;
    TokenId endOfText;
    std::size_t mostNewTokens;
};

// The beam search: the decoder's sequences are the beam; each step ranks the
// best twice-the-beam extensions, ends the hypotheses whose end of text is
// among the first beam of them and goes on with the best that do not end;
// it stops once as many hypotheses as the beam holds have ended, and the
// best by log-probability per token wins.
// `firstLogits` gets the scores after the prompt's first token.
// Fails: throws std::bad_alloc when memory runs out (failure.h).
// Owns: takes the decoder and `inputs` borrowed for the call; returns the
// caller's.
// Threads: the caller's thread only (the one that owns the pool).
WindowDecoding beamSearch(TextDecoder& decoder, const SearchInputs& inputs, std::vector<float>& firstLogits);

// Draws one sequence a decoder sequence from the model's distribution
// sharpened by `temperature`, the draws made by `seed` (so the same audio
// gives the same text), and keeps the best.
// Fails: throws std::bad_alloc when memory runs out (failure.h).
// Owns: takes the decoder and `inputs` borrowed for the call; returns the
// caller's.
// Threads: the caller's thread only (the one that owns the pool).
WindowDecoding sampleBest(TextDecoder& decoder, const SearchInputs& inputs, float temperature, std::uint32_t seed);

}  // namespace voxquill::neural
