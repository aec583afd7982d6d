/*
 * Runs the text decoder for several sequences side by side over one window's audio. The
 * constructor passes the encoded audio through each layer's cross key-value map once and keeps the
 * results as half floats. feed embeds the new tokens, runs them through every layer and returns
 * scores for each sequence's last token. Self-attention stores the new keys and values in
 * per-sequence caches at position length_, which feed advances only after all layers have run.
 * reorder copies the cached prefixes between sequences.
 */
#include "platform/neural/text_decoder.h"

#include "platform/neural/attention.h"
#include "platform/neural/half_floats.h"
#include "platform/neural/tensor_ops.h"
#include "platform/neural/vector_math.h"

#include <algorithm>

namespace voxquill::neural {

TextDecoder::TextDecoder(const WhisperModel& model, ComputePool& pool, const std::vector<float>& audioStates,
                         std::size_t sequences)
    : model_(model), pool_(pool), sequences_(sequences) {
    const Dimensions& d = model.dimensions;
    // audioStates holds positions × width floats, so 1500 × 512 values give 1500 positions.
    audioPositions_ = audioStates.size() / d.width;
    audioKeys_.resize(d.decoderLayers);
    audioValues_.resize(d.decoderLayers);
    // One buffer is reused for every layer; each row holds a position's key and then its value, 2
    // × width wide.
    std::vector<float> keysValues(audioPositions_ * 2 * d.width);
    for (std::size_t layer = 0; layer < d.decoderLayers; ++layer) {
        applyLinear(pool, model.decoderLayers[layer].crossKeyValue, audioStates.data(), audioPositions_,
                    keysValues.data());
        keepAudioKeysValues(keysValues, layer);
    }
    // For example, 4 layers, 5 sequences, 448 positions and width 384 give 3,440,640 floats in
    // each cache.
    const std::size_t cacheSize = d.decoderLayers * sequences * d.textPositions * d.width;
    // Left uninitialized: a position is written before it is read, and the
    // system gives memory only to the positions a window reaches.
    textKeys_.reset(new float[cacheSize]);
    textValues_.reset(new float[cacheSize]);
}

// Keys a head dimension to a row, each head's rows together; values as they
// come, a position to a row; both as half floats. The positions are shared
// out in blocks, each block's keys written a whole cache line at a time.
void TextDecoder::keepAudioKeysValues(const std::vector<float>& keysValues, std::size_t layer) {
    // With 4-byte floats, a block's 16 positions of one key dimension fill 64 bytes of `keys`.
    constexpr std::size_t positionsPerBlock = 16;
    const std::size_t width = model_.dimensions.width;
    const std::size_t count = audioPositions_ * width;
    std::vector<float> keys(count);
    audioKeys_[layer].resize(count * halfBytes);
    audioValues_[layer].resize(count * halfBytes);
    const std::size_t blocks = (audioPositions_ + positionsPerBlock - 1) / positionsPerBlock;
    const std::size_t parts = std::min<std::size_t>(blocks, pool_.threads());
    pool_.run(parts, [&](std::size_t part) {
        for (std::size_t block = blocks * part / parts; block < blocks * (part + 1) / parts; ++block) {
            const std::size_t first = block * positionsPerBlock;
            const std::size_t last = std::min(audioPositions_, first + positionsPerBlock);
            // Transposes the keys: dimension d of position p lands at d × positions + p, so each
            // head's dimensions form consecutive rows, the layout that attendToAudio passes to
            // attendTransposed.
            for (std::size_t dimension = 0; dimension < width; ++dimension)
                for (std::size_t position = first; position < last; ++position)
                    keys[dimension * audioPositions_ + position] = keysValues[position * 2 * width + dimension];
            // Values keep their position-major order and go straight into the layer's store as
            // half floats; each value starts at offset width in its row.
            for (std::size_t position = first; position < last; ++position)
                floatsToHalves(keysValues.data() + position * 2 * width + width, width,
                               audioValues_[layer].data() + position * width * halfBytes);
        }
    });
    floatsToHalves(keys.data(), count, audioKeys_[layer].data());
}

float* TextDecoder::cache(const std::unique_ptr<float[]>& layers, std::size_t layer, std::size_t sequence) {
    const Dimensions& d = model_.dimensions;
    // The cache is ordered by layer, then sequence, then position: layer 1, sequence 2 of 5 starts
    // at (1×5+2) × textPositions × width.
    return layers.get() + ((layer * sequences_ + sequence) * d.textPositions) * d.width;
}

void TextDecoder::feed(const std::vector<TokenId>& tokens, std::size_t count, std::vector<float>& logits) {
    const Dimensions& d = model_.dimensions;
    const std::size_t rows = sequences_ * count;
    std::vector<float> x(rows * d.width);
    for (std::size_t row = 0; row < rows; ++row) {
        // Rows are sequence-major, so row r holds token r % count of sequence r / count.
        const std::size_t token = static_cast<std::size_t>(tokens[row]);
        halvesToFloats(model_.tokenProjection.weight + halfBytes * token * d.width, d.width, x.data() + row * d.width);
        // Each new token gets the positional embedding of its place after the length_ tokens
        // already fed: with length_ 3 and count 2, positions 3 and 4.
        addInPlace(x.data() + row * d.width, model_.textPositions.data() + (length_ + row % count) * d.width, d.width);
    }
    for (std::size_t layer = 0; layer < d.decoderLayers; ++layer) decoderLayer(layer, x, count);
    // Advanced only after every layer has stored its keys at the old length_, so that all layers
    // write to the same positions.
    length_ += count;
    std::vector<float> last(sequences_ * d.width);
    for (std::size_t s = 0; s < sequences_; ++s)
        layerNorm(pool_, model_.decoderNorm, x.data() + ((s + 1) * count - 1) * d.width, 1, d.width,
                  last.data() + s * d.width);
    logits.resize(sequences_ * d.vocabulary);
    // The scores reuse the token embedding matrix as their linear map.
    applyLinear(pool_, model_.tokenProjection, last.data(), sequences_, logits.data());
}

void TextDecoder::decoderLayer(std::size_t index, std::vector<float>& x, std::size_t count) {
    const DecoderLayer& layer = model_.decoderLayers[index];
    const std::size_t width = model_.dimensions.width;
    const std::size_t rows = sequences_ * count;
    std::vector<float> normed(x.size());
    std::vector<float> attended(x.size());
    layerNorm(pool_, layer.selfNorm, x.data(), rows, width, normed.data());
    // Each row holds query, key and value side by side, 3 × width wide; attendToText reads the key
    // at offset width and the value at 2 × width.
    std::vector<float> qkv(rows * 3 * width);
    applyLinear(pool_, layer.selfQueryKeyValue, normed.data(), rows, qkv.data());
    attendToText(index, qkv, count, attended);
    applyLinear(pool_, layer.selfOut, attended.data(), rows, normed.data());
    // Residual add. `normed` then holds the attention output, and the next layerNorm overwrites
    // it.
    addInPlace(x.data(), normed.data(), x.size());

    layerNorm(pool_, layer.crossNorm, x.data(), rows, width, normed.data());
    std::vector<float> queries(x.size());
    applyLinear(pool_, layer.crossQuery, normed.data(), rows, queries.data());
    attendToAudio(index, queries, count, attended);
    applyLinear(pool_, layer.crossOut, attended.data(), rows, normed.data());
    addInPlace(x.data(), normed.data(), x.size());

    addFeedForward(pool_, layer.feedForwardNorm, layer.feedForwardIn, layer.feedForwardOut, x, rows, scratch_);
}

// Stores the new tokens' keys and values in each sequence's cache, then lets
// every new token attend to its sequence's tokens up to itself.
void TextDecoder::attendToText(std::size_t index, const std::vector<float>& qkv, std::size_t count,
                               std::vector<float>& out) {
    const std::size_t width = model_.dimensions.width;
    const std::size_t heads = model_.dimensions.heads;
    const std::size_t headWidth = width / heads;
    for (std::size_t s = 0; s < sequences_; ++s) {
        // Points at the first free position: with length_ 5 and count 1, the new key is stored at
        // position 5.
        float* keys = cache(textKeys_, index, s) + length_ * width;
        float* values = cache(textValues_, index, s) + length_ * width;
        for (std::size_t j = 0; j < count; ++j) {
            const float* row = qkv.data() + (s * count + j) * 3 * width;
            std::copy(row + width, row + 2 * width, keys + j * width);
            std::copy(row + 2 * width, row + 3 * width, values + j * width);
        }
    }
    // There is one part per sequence and head: 5 sequences × 6 heads give 30 parts, and part 13 is
    // sequence 2 at column 1 × headWidth.
    pool_.run(sequences_ * heads, [&](std::size_t part) {
        const std::size_t s = part / heads;
        const std::size_t column = (part % heads) * headWidth;
        const HeadOperands operands{qkv.data() + s * count * 3 * width + column,
                                    3 * width,
                                    cache(textKeys_, index, s) + column,
                                    cache(textValues_, index, s) + column,
                                    width,
                                    out.data() + s * count * width + column,
                                    width};
        // A single query takes the few-query path over length_ + 1 keys. Several queries go
        // through attendHead over length_ + count keys, which is also given length_, the number of
        // keys before the first new token.
        if (count == 1)
            attendFewQueries(operands, 1, length_ + 1, headWidth);
        else
            attendHead(operands, count, length_ + count, headWidth, static_cast<long>(length_));
    });
}

void TextDecoder::attendToAudio(std::size_t index, const std::vector<float>& queries, std::size_t count,
                                std::vector<float>& out) {
    const std::size_t width = model_.dimensions.width;
    const std::size_t heads = model_.dimensions.heads;
    const std::size_t headWidth = width / heads;
    const std::size_t rows = sequences_ * count;
    pool_.run(heads, [&](std::size_t head) {
        const std::size_t column = head * headWidth;
        // Keys are stored head by head, so a head's keys start column × positions half floats in.
        // Values are position-major, so a head's values start column half floats into row 0, with
        // a row stride of width.
        const TransposedHeadOperands operands{queries.data() + column,
                                              width,
                                              audioKeys_[index].data() + column * audioPositions_ * halfBytes,
                                              audioValues_[index].data() + column * halfBytes,
                                              width,
                                              out.data() + column,
                                              width};
        attendTransposed(operands, rows, audioPositions_, headWidth);
    });
}

void TextDecoder::reorder(const std::vector<std::size_t>& parents) {
    bool unchanged = true;
    // Identity parents, such as [0,1,2,3,4], leave every cache as it is, so the copy is skipped.
    for (std::size_t s = 0; s < sequences_; ++s) unchanged = unchanged && parents[s] == s;
    if (unchanged) return;
    const std::size_t width = model_.dimensions.width;
    const std::size_t seen = length_ * width;
    // Only the prefix already seen, length_ × width floats per sequence, is copied; later
    // positions have not been written yet.
    std::vector<float> copy(sequences_ * seen);
    for (const std::unique_ptr<float[]>* side : {&textKeys_, &textValues_}) {
        for (std::size_t layer = 0; layer < model_.dimensions.decoderLayers; ++layer) {
            for (std::size_t s = 0; s < sequences_; ++s)
                std::copy_n(cache(*side, layer, s), seen, copy.data() + s * seen);
            for (std::size_t s = 0; s < sequences_; ++s)
                std::copy_n(copy.data() + parents[s] * seen, seen, cache(*side, layer, s));
        }
    }
}

}  // namespace voxquill::neural
