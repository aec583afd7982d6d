#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voxquill {

class FrontEnd;

// The mean cepstrum of the speech in `samples`, as `frontEnd` finds it: the
// frames it takes for speech, less those of no energy, which live
// normalisation leaves out too. Empty when there is no speech, or when the
// front end fails. The front end is left at the start of a stream. Both are
// borrowed for the call; the thread that uses the front end.
std::vector<float> speechCepstralMean(FrontEnd& frontEnd, const std::int16_t* samples, std::size_t count);

}  // namespace voxquill
