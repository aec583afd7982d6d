#pragma once

#include "platform/neural/vocabulary.h"

#include <string>
#include <vector>

namespace voxquill::neural {

// What config.json beside the weights says about decoding: the tokens never
// to emit, those not to begin with, and the language tokens. A plain value.
// Threads: any.
struct ModelConfig {
    std::vector<TokenId> suppressed;       // "suppress_ids"
    std::vector<TokenId> suppressedFirst;  // "suppress_ids_begin"
    std::vector<TokenId> languages;        // "lang_ids"
};

// Reads `folder`/config.json into `config`; false when it cannot be read or
// a member is missing or not a list of integers.
// Fails: false, with `error` the reason alone; the caller words the line.
// Owns: takes `folder` borrowed for the call; `config` is the caller's.
// Threads: any.
bool loadModelConfig(const std::string& folder, ModelConfig& config, std::string& error);

}  // namespace voxquill::neural
