#pragma once

#include "platform/neural/compute_pool.h"
#include "platform/neural/logit_rules.h"
#include "platform/neural/vocabulary.h"
#include "platform/neural/whisper_model.h"

#include <string>
#include <vector>

namespace voxquill::neural {

// Turns one window of speech (at most as long as the model's window, 16 kHz
// samples in [-1, 1)) into its text: the encoder, then the beam search, then
// sampling at rising temperatures while the text repeats itself or the
// model is unsure of it; a silent window, or one the model finds no speech
// in, has no text. The text comes in timestamped segments: where the
// decoding stops inside a segment, or ends well before speech does, the
// window's audio from the end of its last segment is decoded again.
// Holds references to the model, vocabulary, rules and pool, which must
// outlive it. The caller's thread only.
class WindowTranscriber {
public:
    WindowTranscriber(const WhisperModel& model, const Vocabulary& vocabulary, const LogitRules& rules,
                      ComputePool& pool);

    // The window's text, untrimmed; empty when it has no speech. `language`
    // is the language token the text is asked in; the beam search keeps
    // `beamWidth` hypotheses (1: the likeliest token at each step).
    std::string transcribe(const std::vector<float>& audio, TokenId language, std::size_t beamWidth);

private:
    // One pass over `audio` from its start: the chosen decoding's tokens,
    // timestamps among them; none when it has no speech.
    std::vector<TokenId> decode(const std::vector<float>& audio, TokenId language, std::size_t beamWidth);

    const WhisperModel& model_;
    const Vocabulary& vocabulary_;
    const LogitRules& rules_;
    ComputePool& pool_;
};

// How much better than plain the UTF-8 of `text` compresses (its length over
// its compressed length); repetitive text compresses well. Pure; any thread.
double compressionRatio(const std::string& text);

}  // namespace voxquill::neural
