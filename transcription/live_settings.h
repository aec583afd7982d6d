#pragma once

// Live mode's own numbers. They are what the program promises, not tuned:
// the tuned numbers of live decoding are in
// platform/speech/sphinx/decoder_settings.h. Constants: any thread.

namespace voxquill {

// How long the recognizer has, once the input has ended, to deliver its last
// result before the run closes with the last text it has.
inline constexpr double settleSeconds = 3.0;

}  // namespace voxquill
