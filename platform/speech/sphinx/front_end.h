#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct fe_s;
struct ps_decoder_s;

namespace voxquill {

// The engine's front end (samples to cepstra) as a decoder's settings make
// it (the model's feat.params), apart from the decoder: the dictation
// decoder feeds its search the cepstra of one of these, a few frames at a
// time.
// Fails: null, with `error` the user's line.
// Owns: the engine's front end, freed with it; takes the decoder borrowed
// for the call; the front end is the caller's.
// Threads: one at a time; `make` under engineSetUp().
class FrontEnd {
public:
    // A front end with the settings of `engine`, the engine's decoder; null
    // if the engine cannot make one (the settings of the model named
    // `modelName` are not ones it takes). Under engineSetUp(): the engine
    // builds a front end's filters through process-wide state.
    static std::unique_ptr<FrontEnd> make(ps_decoder_s* engine, const std::string& modelName, std::string& error);

    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    fe_s* engine() const { return fe_; }
    std::size_t cepstrumWidth() const;

private:
    explicit FrontEnd(fe_s* fe) : fe_(fe) {}

    fe_s* fe_;  // owned
};

}  // namespace voxquill
