#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace voxquill::neural {

// The element types a weights file may store, by their ids in the file.
enum class ElementType : std::uint8_t { float32 = 0, int8 = 1, int16 = 2, int32 = 3, float16 = 4, bfloat16 = 5 };

// Fails: never.
// Threads: any.
std::size_t elementBytes(ElementType type);

// One stored variable: its type, shape and bytes, which stay inside the
// file's memory and live as long as the `WeightsFile` (or the buffer given
// to `parseWeights`). The bytes may be unaligned: read them with memcpy.
// Threads: any.
struct StoredTensor {
    ElementType type = ElementType::float32;
    std::vector<std::size_t> shape;  // empty for a scalar
    const unsigned char* bytes = nullptr;
    std::size_t byteCount = 0;

    std::size_t elements() const;
};

using TensorTable = std::map<std::string, StoredTensor, std::less<>>;

// Reads the table of variables of a converted model (format version 6 or
// older down to 4: a version, the model kind's name and revision, the variables,
// then aliases), checking every length, count and size against `size`
// before it is used. Aliases become entries of their own, a `_scale` beside
// a weight included. False on anything out of place. Pure.
// Fails: false, with `error` the reason alone; the caller words the line.
// Owns: borrows `data`, which `table` points into, so it must outlive the
// table; `table` is the caller's.
// Threads: any.
bool parseWeights(const unsigned char* data, std::size_t size, TensorTable& table, std::string& error);

// A weights file mapped into memory, read-only, and its table.
// Fails: null, with `error` the reason alone; the caller words the line.
// Owns: the file is the caller's; the mapping and what `find` returns live
// as long as it does.
// Threads: any; read-only once made.
class WeightsFile {
public:
    // Maps and parses the file at `path`; null when it cannot be read or is
    // not a well-formed weights file (`error` the program's out-of-resources
    // line when memory or descriptors have run out).
    static std::unique_ptr<WeightsFile> open(const std::string& path, std::string& error);

    ~WeightsFile();
    WeightsFile(const WeightsFile&) = delete;
    WeightsFile& operator=(const WeightsFile&) = delete;

    // The variable named `name`, or null. Lives as long as this file.
    const StoredTensor* find(std::string_view name) const;

    // Lets the system take back the pages read so far (they are read again
    // from the file when next used): once the weights have been copied out.
    // The bytes stay valid.
    void releasePages() const;

private:
    WeightsFile(void* mapping, std::size_t size);

    void* mapping_;
    std::size_t size_;
    TensorTable table_;
};

}  // namespace voxquill::neural
