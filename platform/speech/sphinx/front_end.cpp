#include "platform/speech/sphinx/front_end.h"

#include <pocketsphinx.h>
#include <sphinxbase/fe.h>

#include <cstdio>
#include <optional>
#include <string>

namespace voxquill {

namespace {

constexpr int framesPerCall = 64;

// A string setting of the engine's, NULL kept apart from the empty string.
std::optional<std::string> stringSetting(cmd_ln_t* config, const char* name) {
    const char* value = cmd_ln_str_r(config, name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// The engine makes a front end from a configuration only, and the decoder's
// is the one that holds the model's own settings (feat.params): it is
// changed for the call and put back as it was.
fe_t* frontEndUnder(cmd_ln_t* config, double warp, FrontEnd::Frames frames) {
    const std::optional<std::string> warpType = stringSetting(config, "-warp_type");
    const std::optional<std::string> warpParams = stringSetting(config, "-warp_params");
    const long removeSilence = cmd_ln_int_r(config, "-remove_silence");
    const long removeNoise = cmd_ln_int_r(config, "-remove_noise");
    if (warp != 1.0) {
        char factor[32];
        std::snprintf(factor, sizeof factor, "%.4f", warp);
        cmd_ln_set_str_r(config, "-warp_type", "inverse_linear");
        cmd_ln_set_str_r(config, "-warp_params", factor);
    }
    if (frames == FrontEnd::Frames::all) {
        cmd_ln_set_int_r(config, "-remove_silence", FALSE);
        cmd_ln_set_int_r(config, "-remove_noise", FALSE);
    }
    fe_t* fe = fe_init_auto_r(config);
    cmd_ln_set_str_r(config, "-warp_type", warpType ? warpType->c_str() : nullptr);
    cmd_ln_set_str_r(config, "-warp_params", warpParams ? warpParams->c_str() : nullptr);
    cmd_ln_set_int_r(config, "-remove_silence", removeSilence);
    cmd_ln_set_int_r(config, "-remove_noise", removeNoise);
    return fe;
}

}  // namespace

std::unique_ptr<FrontEnd> FrontEnd::make(ps_decoder_t* decoder, double warp, Frames frames) {
    fe_t* fe = frontEndUnder(ps_get_config(decoder), warp, frames);
    if (fe == nullptr) return nullptr;
    return std::unique_ptr<FrontEnd>(new FrontEnd(fe));
}

FrontEnd::~FrontEnd() {
    fe_free(fe_);
}

std::size_t FrontEnd::cepstrumWidth() const {
    return static_cast<std::size_t>(fe_get_output_size(fe_));
}

std::vector<float> FrontEnd::cepstraOf(const std::int16_t* samples, std::size_t count) {
    const std::size_t width = cepstrumWidth();
    std::vector<mfcc_t> storage(width * framesPerCall);
    std::vector<mfcc_t*> rows(framesPerCall);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = storage.data() + i * width;
    std::vector<float> cepstra;
    const auto keep = [&](int made) {
        cepstra.insert(cepstra.end(), storage.begin(), storage.begin() + static_cast<std::ptrdiff_t>(width * made));
    };
    fe_start_stream(fe_);
    fe_start_utt(fe_);
    const std::int16_t* next = samples;
    std::size_t left = count;
    while (left > 0) {
        const std::size_t before = left;
        int made = framesPerCall;
        if (fe_process_frames(fe_, &next, &left, rows.data(), &made, nullptr) < 0) return {};
        if (made == 0 && left == before) return {};
        keep(made);
    }
    int last = 0;
    if (fe_end_utt(fe_, rows[0], &last) < 0) return {};
    keep(last);
    fe_start_stream(fe_);
    return cepstra;
}

}  // namespace voxquill
