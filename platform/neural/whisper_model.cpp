/*
 * Builds a `WhisperModel` from a weights file. `loadWhisperModel` opens the file and derives the
 * sizes from weight shapes and from probing layer names. It then reads the encoder and decoder
 * through a `WeightReader`, which checks each named weight's shape and type and keeps only the
 * first problem, after which later reads are refused. Matrices stored as float16 are used in place
 * in the mapping, and others are converted into the model's `convertedWeights`. Every map read by
 * `readLinear` is queued and quantized on the pool after all reads. The model is returned, and its
 * file's pages released, only when no problem was recorded.
 */
#include "platform/neural/whisper_model.h"

#include "platform/neural/half_floats.h"
#include "platform/neural/stored_floats.h"
#include "platform/neural/weights_file.h"
#include "platform/text/failure.h"

#include <algorithm>
#include <cstring>

namespace voxquill::neural {

namespace {

// Reads named weights of expected shapes; the first problem is kept.
class WeightReader {
public:
    WeightReader(const WeightsFile& file, WhisperModel& model) : file_(file), model_(model) {}

    bool floats(const std::string& name, const std::vector<std::size_t>& shape, std::vector<float>& values) {
        // Once a problem is recorded, every later read is refused, so the first message survives
        // and the remaining reads do no work.
        if (!error_.empty()) return false;
        const StoredTensor* tensor = file_.find(name);
        if (tensor == nullptr) return problem("has no " + name);
        if (tensor->shape != shape) return problem("has " + name + " of an unexpected shape");
        // The `_scale` companion may be absent, in which case null is passed.
        if (!storedFloats(*tensor, file_.find(name + "_scale"), values))
            return problem("has " + name + " of a type that cannot be read");
        return true;
    }

    // A matrix as half floats: in place when stored so, else converted
    // into the model's own storage.
    bool halves(const std::string& name, const std::vector<std::size_t>& shape, const unsigned char*& values) {
        const StoredTensor* tensor = file_.find(name);
        // The in-place path needs an exact float16 match and no earlier problem; any other case
        // falls to `floats`, which reports why it could not read the weight.
        if (error_.empty() && tensor != nullptr && tensor->shape == shape && tensor->type == ElementType::float16) {
            values = tensor->bytes;
            return true;
        }
        std::vector<float> floats;
        if (!this->floats(name, shape, floats)) return false;
        // emplace_back adds a vector of `floats.size()` zeros that `values` then points into.
        // Growing the outer vector moves the inner vectors without moving their buffers, so
        // earlier pointers stay valid.
        std::vector<std::uint16_t>& stored = model_.convertedWeights.emplace_back(floats.size());
        std::transform(floats.begin(), floats.end(), stored.begin(), floatToHalf);
        values = reinterpret_cast<const unsigned char*>(stored.data());
        return true;
    }

    bool has(const std::string& name) const { return file_.find(name) != nullptr; }

    // The first dimension of `name`'s shape at `axis`, 0 when absent.
    std::size_t extent(const std::string& name, std::size_t axis) const {
        const StoredTensor* tensor = file_.find(name);
        // Returns 0 for a missing weight, which `readDimensions` then refuses.
        return tensor != nullptr && tensor->shape.size() > axis ? tensor->shape[axis] : 0;
    }

    // An integer scalar, or `otherwise` when absent.
    std::size_t scalar(const std::string& name, std::size_t otherwise) const {
        const StoredTensor* tensor = file_.find(name);
        // Only an int16 scalar is read; any other type or shape gives the default.
        if (tensor == nullptr || !tensor->shape.empty() || tensor->type != ElementType::int16) return otherwise;
        std::int16_t value = 0;
        std::memcpy(&value, tensor->bytes, sizeof value);
        // A zero or negative value also gives the default, so a stored 0 cannot reach the division
        // in `readDimensions`.
        return value > 0 ? static_cast<std::size_t>(value) : otherwise;
    }

    // The layers' maps are multiplied in 8-bit integers: quantized once
    // every weight has been read (`quantizeAll`).
    void quantize(Linear& linear) { toQuantize_.push_back(&linear); }

    // Quantizes the maps a part each on the pool's threads.
    void quantizeAll(ComputePool& pool) {
        if (!error_.empty()) return;
        // One slot per map, so each pool task writes only its own string; afterwards the first
        // non-empty one in queue order wins.
        std::vector<std::string> errors(toQuantize_.size());
        // The queued pointers refer to layers in model vectors, each resized once before its
        // layers are read, so they are still valid here.
        pool.run(toQuantize_.size(), [&](std::size_t i) {
            Linear& linear = *toQuantize_[i];
            linear.quantized = Int8Matrix::fromHalves(linear.weight, linear.outputs, linear.inputs, errors[i]);
        });
        for (const std::string& error : errors)
            if (!error.empty() && error_.empty()) error_ = error;
    }

    bool problem(std::string what) {
        if (error_.empty()) error_ = "the weights file " + std::move(what);
        return false;
    }

    const std::string& error() const { return error_; }

private:
    const WeightsFile& file_;
    WhisperModel& model_;
    std::vector<Linear*> toQuantize_;
    std::string error_;
};

void readLinear(WeightReader& reader, const std::string& name, std::size_t outputs, std::size_t inputs, Linear& linear,
                bool biased = true) {
    // The sizes are set even when the reads below fail.
    linear.outputs = outputs;
    linear.inputs = inputs;
    reader.halves(name + "/weight", {outputs, inputs}, linear.weight);
    if (biased) reader.floats(name + "/bias", {outputs}, linear.bias);
    // Queued even when a read failed; `quantizeAll` does nothing once a problem is recorded.
    reader.quantize(linear);
}

void readNorm(WeightReader& reader, const std::string& name, std::size_t width, Norm& norm) {
    reader.floats(name + "/gamma", {width}, norm.gamma);
    reader.floats(name + "/beta", {width}, norm.beta);
}

void readConvolution(WeightReader& reader, const std::string& name, std::size_t outputs, std::size_t inputs,
                     std::size_t stride, Convolution& convolution) {
    // The stored weight is {outputs, inputs, 3}, seen as a matrix of inputs × 3 columns; 5 inputs
    // give 15. Convolutions are not queued, so they keep no quantized form.
    constexpr std::size_t kernel = 3;
    convolution.stride = stride;
    convolution.map.outputs = outputs;
    convolution.map.inputs = inputs * kernel;
    reader.halves(name + "/weight", {outputs, inputs, kernel}, convolution.map.weight);
    reader.floats(name + "/bias", {outputs}, convolution.map.bias);
}

void readFeedForward(WeightReader& reader, const std::string& prefix, std::size_t width, Norm& norm, Linear& in,
                     Linear& out) {
    readNorm(reader, prefix + "/ffn/layer_norm", width, norm);
    // The hidden layer is four times the width: width 8 gives an 8 → 32 → 8 pair.
    readLinear(reader, prefix + "/ffn/linear_0", 4 * width, width, in);
    readLinear(reader, prefix + "/ffn/linear_1", width, 4 * width, out);
}

void readEncoderLayer(WeightReader& reader, std::size_t index, std::size_t width, EncoderLayer& layer) {
    const std::string prefix = "encoder/layer_" + std::to_string(index);
    readNorm(reader, prefix + "/self_attention/layer_norm", width, layer.attentionNorm);
    // One map yields queries, keys and values together, hence three widths of rows.
    readLinear(reader, prefix + "/self_attention/linear_0", 3 * width, width, layer.queryKeyValue);
    readLinear(reader, prefix + "/self_attention/linear_1", width, width, layer.attentionOut);
    readFeedForward(reader, prefix, width, layer.feedForwardNorm, layer.feedForwardIn, layer.feedForwardOut);
}

void readDecoderLayer(WeightReader& reader, std::size_t index, std::size_t width, DecoderLayer& layer) {
    const std::string prefix = "decoder/layer_" + std::to_string(index);
    readNorm(reader, prefix + "/self_attention/layer_norm", width, layer.selfNorm);
    readLinear(reader, prefix + "/self_attention/linear_0", 3 * width, width, layer.selfQueryKeyValue);
    readLinear(reader, prefix + "/self_attention/linear_1", width, width, layer.selfOut);
    readNorm(reader, prefix + "/attention/layer_norm", width, layer.crossNorm);
    readLinear(reader, prefix + "/attention/linear_0", width, width, layer.crossQuery);
    // Keys and values of the encoder's output come from one map of twice the width.
    readLinear(reader, prefix + "/attention/linear_1", 2 * width, width, layer.crossKeyValue);
    readLinear(reader, prefix + "/attention/linear_2", width, width, layer.crossOut);
    readFeedForward(reader, prefix, width, layer.feedForwardNorm, layer.feedForwardIn, layer.feedForwardOut);
}

std::size_t countLayers(const WeightReader& reader, const std::string& side) {
    std::size_t count = 0;
    while (reader.has(side + "/layer_" + std::to_string(count) + "/ffn/linear_0/weight")) ++count;
    return count;
}

bool readDimensions(WeightReader& reader, Dimensions& dimensions) {
    // The first convolution's weight is {width, melBands, 3}, so its first two axes give both
    // sizes.
    dimensions.width = reader.extent("encoder/conv1/weight", 0);
    dimensions.melBands = reader.extent("encoder/conv1/weight", 1);
    dimensions.vocabulary = reader.extent("decoder/embeddings/weight", 0);
    dimensions.audioPositions = reader.extent("encoder/position_encodings/encodings", 0);
    dimensions.textPositions = reader.extent("decoder/position_encodings/encodings", 0);
    dimensions.encoderLayers = countLayers(reader, "encoder");
    dimensions.decoderLayers = countLayers(reader, "decoder");
    // Eight heads when the file does not say; `scalar` never returns 0 here.
    dimensions.heads = reader.scalar("decoder/num_heads", 8);
    const Dimensions& d = dimensions;
    // Width 512 with 8 heads gives heads 64 wide, while width 500 with 8 heads is refused.
    if (d.width == 0 || d.melBands == 0 || d.vocabulary == 0 || d.audioPositions == 0 || d.textPositions == 0 ||
        d.encoderLayers == 0 || d.decoderLayers == 0 || d.width % d.heads != 0)
        return reader.problem("is not of a model this program runs");
    return true;
}

void readEncoder(WeightReader& reader, WhisperModel& model) {
    const Dimensions& d = model.dimensions;
    readConvolution(reader, "encoder/conv1", d.width, d.melBands, 1, model.firstConvolution);
    // A stride of 2 halves the number of frames after the first convolution.
    readConvolution(reader, "encoder/conv2", d.width, d.width, 2, model.secondConvolution);
    reader.floats("encoder/position_encodings/encodings", {d.audioPositions, d.width}, model.audioPositions);
    model.encoderLayers.resize(d.encoderLayers);
    for (std::size_t i = 0; i < d.encoderLayers; ++i) readEncoderLayer(reader, i, d.width, model.encoderLayers[i]);
    readNorm(reader, "encoder/layer_norm", d.width, model.encoderNorm);
}

void readDecoder(WeightReader& reader, WhisperModel& model) {
    const Dimensions& d = model.dimensions;
    // No bias; the map is still queued for quantization like the layers' maps.
    readLinear(reader, "decoder/embeddings", d.vocabulary, d.width, model.tokenProjection, false);
    reader.floats("decoder/position_encodings/encodings", {d.textPositions, d.width}, model.textPositions);
    model.decoderLayers.resize(d.decoderLayers);
    for (std::size_t i = 0; i < d.decoderLayers; ++i) readDecoderLayer(reader, i, d.width, model.decoderLayers[i]);
    readNorm(reader, "decoder/layer_norm", d.width, model.decoderNorm);
}

}  // namespace

std::unique_ptr<WhisperModel> loadWhisperModel(const std::string& path, ComputePool& pool, std::string& error) {
    auto model = std::make_unique<WhisperModel>();
    model->file = WeightsFile::open(path, error);
    if (!model->file) return nullptr;
    WeightReader reader(*model->file, *model);
    // When the sizes are refused, nothing else is read; the problem is already recorded.
    if (readDimensions(reader, model->dimensions)) {
        readEncoder(reader, *model);
        readDecoder(reader, *model);
        // Runs after every read so that each queued map has its weight, and only when no problem
        // was recorded.
        reader.quantizeAll(pool);
    }
    if (!reader.error().empty()) {
        error = reader.error();
        return nullptr;
    }
    // Comes after every conversion and quantization. Float16 weights used in place are read back
    // from the file on demand.
    model->file->releasePages();
    return model;
}

}  // namespace voxquill::neural
