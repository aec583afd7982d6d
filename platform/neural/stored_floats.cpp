/*
 * Turns a stored tensor's bytes into 32-bit floats. Float types are widened element by element.
 * int8 is widened and then divided by one float32 scale for each row of its first dimension. 16-
 * and 32-bit integer types are refused. Elements are copied out with memcpy, so the bytes need not
 * be aligned for the stored type.
 */
#include "platform/neural/stored_floats.h"

#include "platform/neural/half_floats.h"

#include <cstdint>
#include <cstring>

namespace voxquill::neural {

namespace {

// Reads elements() values of `Stored` from consecutive bytes and resizes `values` to fit. The
// caller picks `Stored` to match the tensor's type.
template <typename Stored, typename Convert>
void convert(const StoredTensor& tensor, std::vector<float>& values, Convert toFloat) {
    values.resize(tensor.elements());
    for (std::size_t i = 0; i < values.size(); ++i) {
        Stored stored{};
        std::memcpy(&stored, tensor.bytes + i * sizeof stored, sizeof stored);
        values[i] = toFloat(stored);
    }
}

bool dequantize(const StoredTensor& tensor, const StoredTensor* scales, std::vector<float>& values) {
    if (scales == nullptr || tensor.shape.empty() || scales->type != ElementType::float32) return false;
    const std::size_t rows = tensor.shape[0];
    // The scales must hold one value per row; a shape [4, 384] needs 4 scales.
    if (rows == 0 || scales->elements() != rows) return false;
    std::vector<float> rowScales;
    convert<float>(*scales, rowScales, [](float value) { return value; });
    convert<std::int8_t>(tensor, values, [](std::int8_t value) { return static_cast<float>(value); });
    // With 4 × 384 elements, each row holds 384 values, so element 400 falls in row 1 and is
    // divided by rowScales[1].
    const std::size_t perRow = values.size() / rows;
    for (std::size_t row = 0; row < rows; ++row) {
        // A zero scale would make the division infinite, so the tensor is refused.
        if (rowScales[row] == 0.0f) return false;
        for (std::size_t i = 0; i < perRow; ++i) values[row * perRow + i] /= rowScales[row];
    }
    return true;
}

}  // namespace

bool storedFloats(const StoredTensor& tensor, const StoredTensor* scales, std::vector<float>& values) {
    switch (tensor.type) {
        case ElementType::float32:
            convert<float>(tensor, values, [](float value) { return value; });
            return true;
        case ElementType::float16:
            convert<std::uint16_t>(tensor, values, halfToFloat);
            return true;
        case ElementType::bfloat16:
            convert<std::uint16_t>(tensor, values, bfloat16ToFloat);
            return true;
        case ElementType::int8:
            return dequantize(tensor, scales, values);
        case ElementType::int16:
        case ElementType::int32:
            return false;
    }
    return false;
}

}  // namespace voxquill::neural
