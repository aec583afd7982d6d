// Any bytes as a weights file: the reader must refuse what it cannot read,
// never read outside the bytes, and whatever it accepts must convert within
// its own sizes.

#include "platform/neural/stored_floats.h"
#include "platform/neural/weights_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    voxquill::neural::TensorTable table;
    std::string error;
    if (!voxquill::neural::parseWeights(data, size, table, error)) return 0;
    std::vector<float> values;
    for (const auto& [name, tensor] : table) {
        const auto scale = table.find(name + "_scale");
        voxquill::neural::storedFloats(tensor, scale == table.end() ? nullptr : &scale->second, values);
    }
    return 0;
}
