#pragma once

// What the C++ probes under bench share: a recording read whole, and a
// decoder of a model at the engine's defaults, its log quietened.

#include "platform/audio/audio_file_reader.h"
#include "platform/speech/sphinx/engine_start.h"
#include "platform/speech/sphinx/front_end.h"
#include "platform/speech/sphinx/model_registry.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace probe {

// All of the recording at `path` as the program decodes it (16 kHz, mono);
// false with the reason in `error`.
inline bool readWhole(const std::string& path, std::vector<std::int16_t>& all, std::string& error) {
    const auto reader = voxquill::AudioFileReader::open(path, error);
    if (!reader) return false;
    std::vector<std::int16_t> samples;
    while (reader->read(samples, error) && !samples.empty()) all.insert(all.end(), samples.begin(), samples.end());
    return error.empty();
}

// A decoder of `model`, whose configuration holds the model's own
// front-end settings (feat.params) once made; null if it cannot be made.
inline ps_decoder_t* decoderFor(const voxquill::LanguageModel& model) {
    err_set_logfp(nullptr);
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.c_str(), "-lm",
                                   model.languageModel.c_str(), "-dict", model.dictionary.c_str(), nullptr);
    if (config == nullptr) return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);
    return decoder;
}

// A front end with `decoder`'s settings; null if the engine cannot make
// one (the caller says so in its own words).
inline std::unique_ptr<voxquill::FrontEnd> frontEndOf(ps_decoder_t* decoder) {
    const std::lock_guard<std::mutex> oneAtATime(voxquill::engineSetUp());
    std::string unused;
    return voxquill::FrontEnd::make(decoder, std::string(), unused);
}

}  // namespace probe
