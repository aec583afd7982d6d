#pragma once

#include "platform/neural/compute_pool.h"
#include "platform/neural/tensor_ops.h"
#include "platform/neural/vocabulary.h"
#include "platform/neural/whisper_model.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace voxquill::neural {

// The text decoder over one window's encoded audio, for `sequences`
// sequences decoded side by side (a beam's hypotheses, or samples), each
// with its own cache of what it has seen. Made for one window and dropped
// after it.
// Fails: throws std::bad_alloc when memory runs out (failure.h).
// Owns: keeps the model, `pool` and the audio states borrowed, which must
// outlive it; `logits` is the caller's.
// Threads: the caller's thread only (the one that owns the pool).
class TextDecoder {
public:
    TextDecoder(const WhisperModel& model, ComputePool& pool, const std::vector<float>& audioStates,
                std::size_t sequences);

    // Feeds `count` more tokens to every sequence, tokens[s * count + j]
    // being sequence s's j-th, and sets `logits` to each sequence's row of
    // vocabulary scores for the token after its last. The sequences must
    // stay within the model's text positions.
    void feed(const std::vector<TokenId>& tokens, std::size_t count, std::vector<float>& logits);

    // Sequence s goes on from what sequence parents[s] has seen.
    void reorder(const std::vector<std::size_t>& parents);

    std::size_t length() const { return length_; }
    std::size_t sequences() const { return sequences_; }

private:
    void decoderLayer(std::size_t index, std::vector<float>& x, std::size_t count);
    void attendToText(std::size_t index, const std::vector<float>& qkv, std::size_t count, std::vector<float>& out);
    void attendToAudio(std::size_t index, const std::vector<float>& queries, std::size_t count,
                       std::vector<float>& out);
    void keepAudioKeysValues(const std::vector<float>& keysValues, std::size_t layer);
    float* cache(const std::unique_ptr<float[]>& layers, std::size_t layer, std::size_t sequence);

    const WhisperModel& model_;
    ComputePool& pool_;
    std::size_t sequences_;
    std::size_t length_ = 0;
    std::size_t audioPositions_;
    // Per layer, as half floats: the keys width × positions (head by head),
    // the values positions × width.
    std::vector<std::vector<unsigned char>> audioKeys_;
    std::vector<std::vector<unsigned char>> audioValues_;
    LayerScratch scratch_;
    std::unique_ptr<float[]> textKeys_;  // layers × sequences × textPositions × width
    std::unique_ptr<float[]> textValues_;
};

}  // namespace voxquill::neural
