/*
 * Parses a weights file into a table of named tensors whose bytes point straight into the file's
 * read-only memory mapping. `open` maps the file and hands its bytes to `parseWeights`, which
 * moves a `Cursor` through the header, each variable, and then the alias section. Every read goes
 * through `take`, which refuses to pass the end, so a cut-short or inconsistent file yields false
 * instead of a read out of bounds. The table's pointers stay valid only while the `WeightsFile`
 * keeps its mapping.
 */
#include "platform/neural/weights_file.h"

#include "platform/text/failure.h"
#include "platform/text/messages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace voxquill::neural {

namespace {

// The newest layout this reader knows, and the oldest that stores each
// variable's type.
constexpr std::uint32_t newestVersion = 6;
constexpr std::uint32_t oldestVersion = 4;
// A rank above this counts as damage, which also bounds the shape vector before any extent is
// read.
constexpr std::size_t mostDimensions = 8;

// Reads fields one after another, never past the end.
class Cursor {
public:
    Cursor(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    bool take(std::size_t count, const unsigned char*& at) {
        // Compares against the bytes left rather than adding `count` to `offset_`, so a huge count
        // cannot wrap around; `offset_` never exceeds `size_`, so the subtraction cannot
        // underflow.
        if (count > size_ - offset_) return false;
        at = data_ + offset_;
        offset_ += count;
        return true;
    }

    template <typename Number>
    bool number(Number& value) {
        const unsigned char* at = nullptr;
        if (!take(sizeof value, at)) return false;
        // Fields sit at any offset, so memcpy is used rather than a cast; the value is taken in
        // the host's byte order.
        std::memcpy(&value, at, sizeof value);
        return true;
    }

    // A u16 length that counts the closing NUL, the bytes, then the NUL.
    bool text(std::string& value) {
        std::uint16_t length = 0;
        const unsigned char* at = nullptr;
        // A zero length leaves no room for the NUL and is refused, as is a last byte that is not
        // NUL; length 3 holding "ab\0" yields "ab".
        if (!number(length) || length == 0 || !take(length, at) || at[length - 1] != 0) return false;
        value.assign(reinterpret_cast<const char*>(at), length - 1u);
        return true;
    }

    bool atEnd() const { return offset_ == size_; }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

bool knownType(std::uint8_t id) {
    // Relies on the enum's ids running without gaps from 0 (float32) to 5 (bfloat16).
    return id <= static_cast<std::uint8_t>(ElementType::bfloat16);
}

// The element count of `shape`, false when it overflows.
bool countElements(const std::vector<std::size_t>& shape, std::size_t& count) {
    count = 1;
    for (std::size_t extent : shape) {
        // Checks before multiplying: on 64 bits, a count of 2^40 times an extent of 2^30 would
        // exceed SIZE_MAX, so it fails. Once a zero extent makes the count 0, the check always
        // passes and the product stays 0.
        if (extent != 0 && count > SIZE_MAX / extent) return false;
        count *= extent;
    }
    return true;
}

bool readVariable(Cursor& cursor, std::string& name, StoredTensor& tensor) {
    std::uint8_t rank = 0;
    if (!cursor.text(name) || !cursor.number(rank) || rank > mostDimensions) return false;
    tensor.shape.resize(rank);
    for (auto& extent : tensor.shape) {
        std::uint32_t value = 0;
        if (!cursor.number(value)) return false;
        extent = value;
    }
    std::uint8_t typeId = 0;
    std::uint32_t byteCount = 0;
    if (!cursor.number(typeId) || !knownType(typeId) || !cursor.number(byteCount)) return false;
    tensor.type = static_cast<ElementType>(typeId);
    std::size_t elements = 0;
    if (!countElements(tensor.shape, elements) || elements > SIZE_MAX / elementBytes(tensor.type)) return false;
    // The stored size must match exactly; a float16 shape {4, 3} needs 12 × 2 = 24 bytes. The
    // overflow check just before keeps this product exact.
    if (elements * elementBytes(tensor.type) != byteCount) return false;
    tensor.byteCount = byteCount;
    // `bytes` points into the caller's buffer; this fails when fewer than `byteCount` bytes
    // remain.
    return cursor.take(byteCount, tensor.bytes);
}

bool readHeader(Cursor& cursor, std::uint32_t& count) {
    std::uint32_t version = 0;
    std::string modelKind;
    std::uint32_t revision = 0;
    // Only versions 4 to 6 pass; the model kind and revision are read only to step over them.
    if (!cursor.number(version) || version < oldestVersion || version > newestVersion) return false;
    return cursor.text(modelKind) && cursor.number(revision) && cursor.number(count);
}

bool addAlias(TensorTable& table, const std::string& alias, const std::string& target) {
    const auto found = table.find(target);
    if (found == table.end()) return false;
    // The target must already be in the table, as a variable or an earlier alias; the entry is
    // copied, so both names share the same bytes, and an existing name is overwritten.
    table[alias] = found->second;
    const auto scale = table.find(target + "_scale");
    // The scale companion is carried along so that an int8 weight reached through its alias keeps
    // its scales.
    if (scale != table.end()) table[alias + "_scale"] = scale->second;
    return true;
}

bool readAliases(Cursor& cursor, TensorTable& table) {
    std::uint32_t count = 0;
    if (!cursor.number(count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string alias;
        std::string target;
        if (!cursor.text(alias) || !cursor.text(target) || !addAlias(table, alias, target)) return false;
    }
    return true;
}

}  // namespace

std::size_t elementBytes(ElementType type) {
    switch (type) {
        case ElementType::int8:
            return 1;
        case ElementType::int16:
        case ElementType::float16:
        case ElementType::bfloat16:
            return 2;
        case ElementType::float32:
        case ElementType::int32:
            return 4;
    }
    // Reached only for a value outside the enum, which `knownType` keeps out of parsed tensors.
    return 1;
}

std::size_t StoredTensor::elements() const {
    return byteCount / elementBytes(type);
}

bool parseWeights(const unsigned char* data, std::size_t size, TensorTable& table, std::string& error) {
    Cursor cursor(data, size);
    std::uint32_t count = 0;
    if (!readHeader(cursor, count)) return fail(error, "not a weights file of a known version");
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        StoredTensor tensor;
        if (!readVariable(cursor, name, tensor)) return fail(error, "damaged or cut short");
        // A repeated name replaces the earlier entry.
        table[name] = std::move(tensor);
    }
    // Bytes left over after the aliases count as damage, just as too few bytes do.
    if (!readAliases(cursor, table) || !cursor.atEnd()) return fail(error, "damaged or cut short");
    return true;
}

WeightsFile::WeightsFile(void* mapping, std::size_t size) : mapping_(mapping), size_(size) {}

void WeightsFile::releasePages() const {
    // On this private read-only mapping, dropped pages are read again from the file when next
    // touched, so the table's pointers stay usable; the result is ignored because the call only
    // saves memory.
    madvise(mapping_, size_, MADV_DONTNEED);
}

WeightsFile::~WeightsFile() {
    if (mapping_ != nullptr) munmap(mapping_, size_);
}

std::unique_ptr<WeightsFile> WeightsFile::open(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error =
            errno == EMFILE || errno == ENFILE || errno == ENOMEM ? messages::noRecognitionThread : "cannot be read";
        return nullptr;
    }
    struct stat status {};
    // An empty or non-regular file is refused here; mmap of length 0 would fail anyway.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        ::close(fd);
        error = "not a weights file of a known version";
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED) {
        error = errno == ENOMEM ? messages::noRecognitionThread : "cannot be mapped into memory";
        return nullptr;
    }
    // Made before parsing so that the destructor unmaps on the failure return below.
    std::unique_ptr<WeightsFile> file(new WeightsFile(mapping, size));
    if (!parseWeights(static_cast<const unsigned char*>(mapping), size, file->table_, error)) return nullptr;
    return file;
}

const StoredTensor* WeightsFile::find(std::string_view name) const {
    const auto found = table_.find(name);
    // The pointer refers into `table_`, which is not changed after `open`, so it lives as long as
    // this object.
    return found == table_.end() ? nullptr : &found->second;
}

}  // namespace voxquill::neural
