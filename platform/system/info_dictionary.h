#pragma once

#include <string_view>

namespace voxquill {

// The program's information dictionary, an XML property list embedded in the
// executable when it is built. Lives as long as the process.
extern const std::string_view embeddedInfoPlist;

// Whether the top-level dictionary of the property list has an entry for the
// key; only presence counts, not the value. Pure.
// Fails: never.
// Owns: takes its arguments borrowed for the call.
// Threads: any.
bool infoDictionaryHasKey(std::string_view plist, std::string_view key);

}  // namespace voxquill
