#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct fe_s;
struct ps_decoder_s;

namespace voxquill {

// The engine's front end (samples to cepstra) as a decoder's settings make
// it, but under a frequency warp of our choice: the warp of a decoder's own
// front end is fixed when the decoder is made, and making one costs a model
// load. Used by one thread at a time.
class FrontEnd {
public:
    // What the frames are for: decoding takes the frames of speech only, as
    // the decoder's own front end would give them; measuring takes every
    // frame, the noise in them left as it is.
    enum class Frames { speech, all };

    // A front end with `decoder`'s settings, its frequencies scaled by
    // `warp` (1 is none); null if the engine cannot make one. The decoder is
    // borrowed for the call. Under engineSetUp(): the engine builds a warped
    // front end's filters through process-wide state.
    static std::unique_ptr<FrontEnd> make(ps_decoder_s* decoder, double warp, Frames frames);

    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    fe_s* engine() const { return fe_; }
    std::size_t cepstrumWidth() const;

    // Every frame of `samples` as one utterance, a cepstrum after another;
    // empty if the engine fails. The front end is left at the start of a
    // stream.
    std::vector<float> cepstraOf(const std::int16_t* samples, std::size_t count);

private:
    explicit FrontEnd(fe_s* fe) : fe_(fe) {}

    fe_s* fe_;  // owned
};

}  // namespace voxquill
