/*
 * Builds in memory the bytes of a weights file, so tests can parse models without a real file.
 * ModelFileWriter serializes each variable into one buffer as it is added and keeps aliases aside.
 * bytes() then writes a header, the variable count, the buffered records and finally the alias
 * table, so the add calls may come in any order before bytes(). tinyModelBytes uses it to build a
 * whole one-layer model from seeded random weights. It can leave one named variable out, so
 * loaders can be tested on a missing weight.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace voxquill::neural::testing {

// Builds the bytes of a weights file of the converted model's layout
// (version 6): variables in the order added, then aliases.
class ModelFileWriter {
public:
    // Type code 0, and the size field counts bytes, here four per value.
    void addFloats(const std::string& name, const std::vector<std::uint32_t>& shape, const std::vector<float>& values) {
        add(name, shape, 0, values.data(), values.size() * sizeof(float));
    }

    // Stored as IEEE half precision (values must be exact in it).
    void addHalves(const std::string& name, const std::vector<std::uint32_t>& shape, const std::vector<float>& values) {
        std::vector<std::uint16_t> halves;
        for (float value : values) halves.push_back(toHalf(value));
        // Type code 4, two bytes per value. The shape is written as given, so matching it to the
        // values is up to the caller.
        add(name, shape, 4, halves.data(), halves.size() * sizeof(std::uint16_t));
    }

    void addInt8(const std::string& name, const std::vector<std::uint32_t>& shape,
                 const std::vector<std::int8_t>& values) {
        // Type code 1, one byte per value. No scale is stored with it; a separate variable named
        // with a _scale suffix is added when the tensor is to be read as floats.
        add(name, shape, 1, values.data(), values.size());
    }

    // An empty shape makes a scalar: a dimension count of zero, type code 2, and the value's two
    // bytes.
    void addScalar16(const std::string& name, std::int16_t value) { add(name, {}, 2, &value, sizeof value); }

    // The target is not looked up here, so an alias to a name that does not exist can be written
    // on purpose.
    void addAlias(const std::string& alias, const std::string& target) { aliases_.push_back({alias, target}); }

    // Layout: a 32-bit 6 (the version), the name as text, a 32-bit 3, the variable count and
    // records, then the alias count and each alias and its target as text.
    std::string bytes() const {
        std::string out;
        number(out, std::uint32_t{6});
        text(out, "WhisperSpec");
        number(out, std::uint32_t{3});
        number(out, static_cast<std::uint32_t>(count_));
        out += variables_;
        number(out, static_cast<std::uint32_t>(aliases_.size()));
        for (const auto& [alias, target] : aliases_) {
            text(out, alias);
            text(out, target);
        }
        return out;
    }

private:
    template <typename Number>
    static void number(std::string& out, Number value) {
        // Appends the value's in-memory bytes, so the file has the byte order of the host.
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }

    static void text(std::string& out, const std::string& value) {
        // The 16-bit length counts the closing NUL. For example, "heads" is written as 6, then the
        // five letters, then a zero byte.
        number(out, static_cast<std::uint16_t>(value.size() + 1));
        out += value;
        out += '\0';
    }

    // Rebiases the exponent from 127 to 15 and keeps the top 10 mantissa bits without rounding.
    // Only values exact in the normal half range come out right, and a zero keeps just its sign.
    static std::uint16_t toHalf(float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
        if ((bits & 0x7fffffffu) == 0) return sign;
        // For example, 65504 has a float exponent field of 142, giving 142 - 127 + 15 = 30; its
        // top mantissa bits are all ones, so it becomes 0x7bff. For -0.25 the field is 125, giving
        // 13, so it becomes 0x8000 | 0x3400 = 0xb400.
        const int exponent = static_cast<int>((bits >> 23) & 0xffu) - 127 + 15;
        return static_cast<std::uint16_t>(sign | (exponent << 10) | ((bits >> 13) & 0x3ffu));
    }

    // Each record holds the name as text, a byte for the dimension count, each extent as 32 bits,
    // the type byte, the data size in bytes as 32 bits, and then the data itself.
    void add(const std::string& name, const std::vector<std::uint32_t>& shape, std::uint8_t type, const void* data,
             std::size_t size) {
        text(variables_, name);
        number(variables_, static_cast<std::uint8_t>(shape.size()));
        for (std::uint32_t extent : shape) number(variables_, extent);
        number(variables_, type);
        number(variables_, static_cast<std::uint32_t>(size));
        variables_.append(static_cast<const char*>(data), size);
        ++count_;
    }

    // The records are already serialized in the order they were added; count_ lets bytes() write
    // their number before them.
    std::string variables_;
    std::size_t count_ = 0;
    std::vector<std::pair<std::string, std::string>> aliases_;
};

// A whole model of the converted layout, tiny and of random weights (the
// same for the same seed): width 8, 2 heads, 4 mel bands, one encoder and
// one decoder layer, 12 tokens, 10 audio and 16 text positions.
struct TinyModel {
    static constexpr std::uint32_t width = 8, mels = 4, vocabulary = 12, audioPositions = 10, textPositions = 16;
};

// The same seed gives the same bytes, because every weight is drawn in a fixed order from one
// generator. A left-out variable is skipped before any value is drawn, so every variable after it
// gets different random values than it would with nothing left out.
inline std::string tinyModelBytes(unsigned seed = 1, const std::string& leaveOut = "") {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> weight(-0.5f, 0.5f);
    ModelFileWriter file;
    const auto floats = [&](const std::string& name, std::vector<std::uint32_t> shape) {
        if (name == leaveOut) return;
        std::size_t count = 1;
        for (auto extent : shape) count *= extent;
        std::vector<float> values(count);
        for (float& value : values) value = weight(random);
        file.addFloats(name, shape, values);
    };
    const std::uint32_t d = TinyModel::width;
    // Weights are stored as out rows by in columns, with a bias of length out.
    const auto linear = [&](const std::string& name, std::uint32_t out, std::uint32_t in) {
        floats(name + "/weight", {out, in});
        floats(name + "/bias", {out});
    };
    const auto norm = [&](const std::string& name) {
        floats(name + "/gamma", {d});
        floats(name + "/beta", {d});
    };
    const auto feedForward = [&](const std::string& prefix) {
        norm(prefix + "/ffn/layer_norm");
        // The feed-forward block widens from d to 4 * d, here 8 to 32, and back.
        linear(prefix + "/ffn/linear_0", 4 * d, d);
        linear(prefix + "/ffn/linear_1", d, 4 * d);
    };
    // Convolution weights are output channels by input channels by a kernel of 3.
    floats("encoder/conv1/weight", {d, TinyModel::mels, 3});
    floats("encoder/conv1/bias", {d});
    floats("encoder/conv2/weight", {d, d, 3});
    floats("encoder/conv2/bias", {d});
    floats("encoder/position_encodings/encodings", {TinyModel::audioPositions, d});
    norm("encoder/layer_0/self_attention/layer_norm");
    linear("encoder/layer_0/self_attention/linear_0", 3 * d, d);
    linear("encoder/layer_0/self_attention/linear_1", d, d);
    feedForward("encoder/layer_0");
    norm("encoder/layer_norm");
    // The only integer variable. It is added directly rather than through floats, so leaveOut can
    // never drop it.
    file.addScalar16("decoder/num_heads", 2);
    floats("decoder/embeddings/weight", {TinyModel::vocabulary, d});
    floats("decoder/position_encodings/encodings", {TinyModel::textPositions, d});
    norm("decoder/layer_0/self_attention/layer_norm");
    linear("decoder/layer_0/self_attention/linear_0", 3 * d, d);
    linear("decoder/layer_0/self_attention/linear_1", d, d);
    norm("decoder/layer_0/attention/layer_norm");
    linear("decoder/layer_0/attention/linear_0", d, d);
    linear("decoder/layer_0/attention/linear_1", 2 * d, d);
    linear("decoder/layer_0/attention/linear_2", d, d);
    feedForward("decoder/layer_0");
    norm("decoder/layer_norm");
    // No projection weights are stored. The alias points at the embedding table, which is
    // vocabulary by width (12 by 8).
    file.addAlias("decoder/projection/weight", "decoder/embeddings/weight");
    return file.bytes();
}

}  // namespace voxquill::neural::testing
