/*
 * Runs the audio encoder. Two kernel-3 convolutions, each followed by GELU, turn a mel window into
 * hidden rows; the second has stride 2, so it halves the frame count to the position count. The
 * model's audio positions are added next, then every encoder layer (pre-norm self-attention and a
 * feed-forward block, each added back residually), and a final layer norm writes the result into
 * `states`.
 */
#include "platform/neural/encoder.h"

#include "platform/neural/attention.h"
#include "platform/neural/tensor_ops.h"

#include <algorithm>

namespace voxquill::neural {

namespace {

constexpr std::size_t kernel = 3;

// The frames each output of a kernel-3 convolution sees, side by side
// (channel major, as the weights are laid out), zero past either end.
// `value(channel, frame)` reads the input.
template <typename Read>
std::vector<float> neighbourhoods(std::size_t channels, std::size_t frames, std::size_t stride, Read value) {
    // A stride of 2 drops a trailing odd frame: 7 frames give 3 outputs.
    const std::size_t outputs = frames / stride;
    std::vector<float> columns(outputs * channels * kernel, 0.0f);
    for (std::size_t t = 0; t < outputs; ++t) {
        float* row = columns.data() + t * channels * kernel;
        for (std::size_t k = 0; k < kernel; ++k) {
            // Output t reads frames t·stride − 1, t·stride and t·stride + 1. With stride 2, output
            // 3 reads frames 5, 6 and 7, and output 0 gets a zero in place of frame −1.
            const std::size_t centre = t * stride + k;  // one past the frame read, so 0 is the padding
            // The `centre > frames` test zeroes the right neighbour of the last output when the
            // stride is 1.
            if (centre == 0 || centre > frames) continue;
            for (std::size_t c = 0; c < channels; ++c) row[c * kernel + k] = value(c, centre - 1);
        }
    }
    return columns;
}

std::vector<float> convolve(ComputePool& pool, const Convolution& convolution, const std::vector<float>& columns,
                            std::size_t outputs) {
    std::vector<float> out(outputs * convolution.map.outputs);
    applyLinear(pool, convolution.map, columns.data(), outputs, out.data());
    gelu(pool, out.data(), out.size());
    return out;
}

void encoderLayer(const EncoderLayer& layer, ComputePool& pool, std::size_t heads, std::vector<float>& x,
                  std::size_t positions, LayerScratch& scratch) {
    // The hidden width is read from the attention's output projection.
    const std::size_t width = layer.attentionOut.outputs;
    scratch.normed.resize(x.size());
    layerNorm(pool, layer.attentionNorm, x.data(), positions, width, scratch.normed.data());
    scratch.queryKeyValue.resize(positions * 3 * width);
    applyLinear(pool, layer.queryKeyValue, scratch.normed.data(), positions, scratch.queryKeyValue.data());
    scratch.attended.resize(x.size());
    selfAttention(pool, scratch.queryKeyValue.data(), positions, width, heads, scratch.attended.data());
    // The normed input is no longer needed at this point, so its buffer takes the projected
    // attention before it is added into `x`.
    applyLinear(pool, layer.attentionOut, scratch.attended.data(), positions, scratch.normed.data());
    addInPlace(x.data(), scratch.normed.data(), x.size());
    addFeedForward(pool, layer.feedForwardNorm, layer.feedForwardIn, layer.feedForwardOut, x, positions, scratch);
}

}  // namespace

void encodeAudio(const WhisperModel& model, ComputePool& pool, const LogMel& window, std::vector<float>& states) {
    const Dimensions& d = model.dimensions;
    const std::size_t frames = window.frames;
    const auto mel = [&](std::size_t band, std::size_t frame) { return window.values[band * frames + frame]; };
    const std::vector<float> first =
        convolve(pool, model.firstConvolution, neighbourhoods(d.melBands, frames, 1, mel), frames);
    // The first convolution's output is frame-major (frame × width), so this accessor reads it by
    // channel for the next neighbourhoods.
    const auto hidden = [&](std::size_t channel, std::size_t frame) { return first[frame * d.width + channel]; };
    const std::size_t positions = frames / 2;
    std::vector<float> x =
        convolve(pool, model.secondConvolution, neighbourhoods(d.width, frames, 2, hidden), positions);
    addInPlace(x.data(), model.audioPositions.data(), positions * d.width);
    LayerScratch scratch;
    // One scratch is shared by all the layers, so its buffers are sized once and then reused.
    for (const EncoderLayer& layer : model.encoderLayers) encoderLayer(layer, pool, d.heads, x, positions, scratch);
    states.resize(x.size());
    layerNorm(pool, model.encoderNorm, x.data(), positions, d.width, states.data());
}

}  // namespace voxquill::neural
