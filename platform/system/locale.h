#pragma once

#include <string>
#include <string_view>

namespace voxquill {

// The identifier of the user's language from the POSIX locale settings, read
// as the C library does for messages (LC_ALL, then LC_MESSAGES, then LANG),
// without its codeset or modifier: "en_US.UTF-8" gives "en_US". Empty when
// none is set.
// Fails: never.
// Owns: returns the caller's.
// Threads: start-up only, on the main thread: it reads the environment.
std::string currentLocaleId();

// A locale identifier without its codeset or modifier, everything from the
// first '.' or '@' on: "en_US.UTF-8" and "en_US@euro" give "en_US", "C"
// and "" stay as they are. Pure.
// Fails: never.
// Owns: takes `localeId` borrowed for the call; returns the caller's.
// Threads: any.
std::string withoutCodeset(std::string_view localeId);

}  // namespace voxquill
