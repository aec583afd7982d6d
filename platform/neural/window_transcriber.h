#pragma once

#include "platform/neural/compute_pool.h"
#include "platform/neural/logit_rules.h"
#include "platform/neural/vocabulary.h"
#include "platform/neural/whisper_model.h"

#include <optional>
#include <string>
#include <vector>

namespace voxquill::neural {

// Turns one window of speech (at most as long as the model's window, 16 kHz
// samples in [-1, 1)) into its text: the encoder, then the beam search, then
// sampling at rising temperatures while the text repeats itself or the
// model is unsure of it; a silent window, or one the model finds no speech
// in, has no text. Where that text is short for the length of the window,
// since the model sometimes ends it early, the window is searched again
// with timestamps, in segments: where that decoding stops inside a
// segment, or ends well before speech does, the audio from the end of its
// last segment is decoded again; the longer text wins.
// Fails: throws std::bad_alloc when memory runs out (failure.h).
// Owns: keeps the model, vocabulary, rules and pool borrowed, which must
// outlive it; returns the caller's.
// Threads: the caller's thread only (the one that owns the pool).
class WindowTranscriber {
public:
    WindowTranscriber(const WhisperModel& model, const Vocabulary& vocabulary, const LogitRules& rules,
                      ComputePool& pool);

    // The window's text, untrimmed; empty when it has no speech. `language`
    // is the language token the text is asked in; the beam search keeps
    // `beamWidth` hypotheses (1: the likeliest token at each step).
    std::string transcribe(const std::vector<float>& audio, TokenId language, std::size_t beamWidth);

private:
    // The window's text in timestamped segments, decoded again from the
    // end of the last one while the decoding leaves speech out;
    // `states`, the call's own, is the encoded `audio`.
    std::vector<TokenId> transcribeInSegments(const std::vector<float>& audio, std::vector<float> states,
                                              TokenId language, std::size_t beamWidth);
    void encode(const std::vector<float>& audio, std::vector<float>& states);
    // One search of the encoded window, with the fallbacks: the chosen
    // decoding's tokens, with timestamps when `timed`; none when the model
    // hears no speech.
    std::optional<std::vector<TokenId>> search(const std::vector<float>& states, TokenId language,
                                               std::size_t beamWidth, bool timed);

    const WhisperModel& model_;
    const Vocabulary& vocabulary_;
    const LogitRules& rules_;
    ComputePool& pool_;
};

// How much better than plain the UTF-8 of `text` compresses (its length over
// its compressed length); repetitive text compresses well. Pure.
// Fails: only when memory runs out, zlib's included: throws std::bad_alloc
// (failure.h).
// Owns: takes `text` borrowed for the call.
// Threads: any.
double compressionRatio(const std::string& text);

}  // namespace voxquill::neural
