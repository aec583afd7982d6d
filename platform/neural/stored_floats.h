#pragma once

#include "platform/neural/weights_file.h"

#include <vector>

namespace voxquill::neural {

// The values of a stored float16, bfloat16 or float32 tensor, or of an int8
// tensor divided row by row by `scales` (one a row, the first dimension),
// as 32-bit floats. Pure.
// Fails: false, with no reason given, when the type cannot be read so or the
// scales do not fit.
// Owns: takes the tensors borrowed for the call; `values` is the caller's.
// Threads: any.
bool storedFloats(const StoredTensor& tensor, const StoredTensor* scales, std::vector<float>& values);

}  // namespace voxquill::neural
