#pragma once

#include <optional>
#include <string>

namespace voxquill {

// One event line of live mode: a JSON object with "k" and "t", and a line
// feed; empty when the text cannot be written as JSON.
// Fails: an empty optional for input it cannot represent; not a failure.
// Owns: takes its arguments borrowed for the call; returns the caller's.
// Threads: any.
std::optional<std::string> eventLine(const std::string& kind, const std::string& text);

// Writes an event line on standard output in one write; a line that cannot be
// made is dropped without a trace. When standard output takes no more, the
// run ends at once with status 1 and nothing more written.
// Fails: never to its caller; a write that fails ends the run.
// Owns: takes its arguments borrowed for the call.
// Threads: the main queue only, as `finish`: standard output has one writer
// at a time.
void emit(const std::string& kind, const std::string& text = "");

struct Closing {
    std::string out;  // bytes for standard output
    std::string err;  // bytes for standard error
    int status = 0;
};

// What ending the run writes and the exit status: a transcript wins over an
// error; file mode exits 0 whenever it writes a transcript, and writes an
// error as one line, its control characters shown as "?".
// Fails: never.
// Owns: takes its arguments borrowed for the call; returns the caller's.
// Threads: any.
Closing closingFor(bool liveMode, int code, const std::optional<std::string>& err,
                   const std::optional<std::string>& text);

// The one way out after start-up: writes the outcome as the mode start-up set
// (`setLiveMode`) has it and ends the process, with status 1 when the outcome
// could not be written, without running exit handlers or static destructors.
// Every call after the first does nothing and returns.
// Fails: never to its caller; an outcome it cannot write ends the run with
// status 1.
// Owns: takes its arguments borrowed for the call.
// Threads: the main queue only: `finished` has no lock.
void finish(int code, const std::optional<std::string>& err, const std::optional<std::string>& text);

}  // namespace voxquill
