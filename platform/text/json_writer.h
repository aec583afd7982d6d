#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voxquill {

using JsonMembers = std::vector<std::pair<std::string, std::string>>;

// A compact JSON object of string members, in the order given. "/" is written
// as "\/", other characters outside ASCII as raw UTF-8. Empty when a key or
// value is not valid UTF-8. Pure.
// Fails: an empty optional for input it cannot represent; not a failure.
// Owns: takes `members` borrowed for the call; returns the caller's.
// Threads: any.
std::optional<std::string> jsonObject(const JsonMembers& members);

}  // namespace voxquill
