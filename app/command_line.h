#pragma once

#include <optional>
#include <string>
#include <vector>

namespace voxquill {

struct Invocation {
    bool live = false;
    std::string path;                   // the audio file, or the pipe in live mode
    std::optional<std::string> locale;  // absent: the user's current locale
};

// Reads the arguments, the program path first; empty when none follows it.
// One argument is always a file path, "--live" and hyphens included; live mode
// needs "--live" exactly and a path after it; arguments past the locale are
// ignored.
// Fails: an empty optional for input it cannot represent; not a failure.
// Owns: takes `args` borrowed for the call; returns the caller's.
// Threads: start-up only, on the main thread.
std::optional<Invocation> parseCommandLine(const std::vector<std::string>& args);

}  // namespace voxquill
