#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace voxquill {

// The size a RIFF WAVE header gives its data chunk, from the first bytes of
// a file; empty when they are no such header or end before the data chunk's.
// Pure.
// Fails: an empty optional when there is none; not a failure.
// Owns: takes `head` borrowed for the call.
// Threads: any.
std::optional<std::uint32_t> declaredWavDataBytes(std::string_view head);

}  // namespace voxquill
