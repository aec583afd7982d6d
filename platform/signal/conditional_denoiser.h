#pragma once

#include "platform/audio/samples.h"
#include "platform/signal/noise_floor.h"
#include "platform/signal/noise_suppressor.h"

#include <memory>
#include <string>

namespace voxquill {

// Denoises live audio whose noise floor is high, and leaves cleaner audio
// as it is: a denoiser costs clean speech more words than it saves. Live
// audio cannot be looked ahead: its first seconds are measured while they go
// on as they are, and from then on, if they were noisy, the audio is
// denoised. What comes out is what went in, in order,
// sample for sample, a few milliseconds late once denoising. One stream.
// Fails: null, with `error` the user's line (the out-of-resources line).
// Owns: the denoiser, once the audio proves noisy; takes `buffer` borrowed
// for the call.
// Threads: one at a time.
class LiveConditionalDenoiser {
public:
    // The audio to decode for `buffer`: the buffer itself, or its samples
    // that are ready, denoised from where the first seconds were judged.
    // Valid until the next call, or while `buffer` lives when it is the
    // buffer itself. Null when the audio proves noisy and no denoiser can be
    // set up: it is not decoded undenoised instead.
    const Samples* pass(const Samples& buffer, std::string& error);

    // The rest the denoiser holds back, once the audio has ended; the
    // denoiser's own, valid until the next call.
    const Samples& drain();

private:
    bool judge(std::string& error);

    NoiseFloor floor_;
    bool judged_ = false;
    std::unique_ptr<NoiseSuppressor> suppressor_;
    Samples passed_;
};

}  // namespace voxquill
