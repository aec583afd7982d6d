#pragma once

#include <string>
#include <utility>

// How the program's functions report failure. One rule, so that every
// failure reaches the user as one line of the program's words and ends the
// run with the status it has always had; none is hidden, and none is turned
// into lower quality or into "no speech".
//
// - A function that can fail returns false, or an empty pointer, and sets its
//   last parameter, `std::string& error`, to the one line the user is to see.
//   On success it leaves `error` as it was. A step that cannot be set up (a
//   denoiser the audio needs) fails so; it is not skipped.
// - The line is made of the program's words (messages.h). When the failure is
//   about the recording or pipe the user named, it is "PATH: reason", the
//   path as given; a failure of the engine or of the machine is the reason
//   alone. A function below the one that knows the path (or the model's
//   name) gives the reason alone, and that one words the line.
// - Finding nothing is not failing: a lookup that may find nothing (a model
//   for a locale) returns an empty optional, or an empty pointer when it
//   hands over an object, and sets no error. So do the pure functions whose
//   only way to fail is input they cannot represent (a JSON object of text
//   that is not UTF-8, a command line with no argument): their callers know
//   what that means.
// - The wrappers of system calls (platform/system) return false, -1 or an
//   empty descriptor, and leave errno as the call set it: their callers word
//   it.
// - Results reach the main queue through the recognizer's result handler, an
//   error or a result; after start-up every failure ends the run through
//   `finish` with its line.
// - No exception crosses our functions, but one: memory running out inside
//   the neural engine's work (its containers, a product oneDNN cannot make,
//   zlib) is thrown as std::bad_alloc. The compute pool carries it from its
//   threads to the caller's; it is caught at one edge a run, where the
//   engine's work starts on its thread (whisper_recognizer.cpp), and becomes
//   the out-of-resources line (a matrix quantized at load catches its own,
//   int8_matrix.h). Passing a flag up through every product
//   would not spare that edge: any container there can throw.

namespace voxquill {

// Sets the reason and returns false, for `return fail(error, ...);`.
inline bool fail(std::string& error, std::string reason) {
    error = std::move(reason);
    return false;
}

}  // namespace voxquill
