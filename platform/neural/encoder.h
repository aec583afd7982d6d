#pragma once

#include "platform/neural/compute_pool.h"
#include "platform/neural/log_mel.h"
#include "platform/neural/whisper_model.h"

#include <vector>

namespace voxquill::neural {

// The audio encoder: a window of the front end's frames, twice as many as
// the model's audio positions (zeros past the audio), to one hidden state a
// position (positions × width, row-major), into `states`. `window` must
// have 2 × audioPositions frames.
// Fails: throws std::bad_alloc when memory runs out (failure.h).
// Owns: takes the model, `pool` and `window` borrowed for the call;
// `states` is the caller's.
// Threads: the caller's thread only (the one that owns the pool).
void encodeAudio(const WhisperModel& model, ComputePool& pool, const LogMel& window, std::vector<float>& states);

}  // namespace voxquill::neural
