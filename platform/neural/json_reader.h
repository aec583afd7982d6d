#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxquill::neural {

// A parsed JSON value, as much of JSON as the model's files use: every kind
// is read, numbers keep whether they were written as integers. A plain
// value; what `member` returns lives as long as it does.
// Threads: any.
struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0.0;
    std::optional<std::int64_t> integer;  // a number written without fraction or exponent that fits
    std::string text;                     // a string's UTF-8
    std::vector<JsonValue> items;         // an array's values
    std::vector<std::string> names;       // an object's member names, in file order
    std::vector<JsonValue> values;        // and their values

    // An object's member by name, the last one when a name repeats; null
    // when there is none or this is not an object.
    const JsonValue* member(std::string_view name) const;
};

// Parses the whole of `text` (RFC 8259; a leading UTF-8 byte order mark is
// skipped) with at most `maximumDepth` nested arrays and objects, so no
// input can exhaust the stack. The reason gives the byte offset. A \u escape
// of a lone surrogate becomes U+FFFD; other bytes are kept as they are. Pure.
// Fails: an empty optional, with `error` the reason alone; the caller words
// the line.
// Owns: takes `text` borrowed for the call; returns the caller's.
// Threads: any.
std::optional<JsonValue> parseJson(std::string_view text, std::string& error, std::size_t maximumDepth = 64);

// Reads a whole file of at most `maximumBytes` into `bytes`; false when it
// cannot be opened or read or is larger.
// Fails: false, with `error` the reason alone; the caller words the line.
// Owns: takes `path` borrowed for the call; `bytes` is the caller's.
// Threads: any.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& error,
                   std::size_t maximumBytes = std::size_t{64} << 20);

}  // namespace voxquill::neural
