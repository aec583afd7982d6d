#pragma once

#include "platform/neural/vocabulary.h"

#include <string>
#include <vector>

namespace voxquill::neural {

// What config.json beside the weights says about decoding: the tokens never
// to emit, those not to begin with, and the language tokens. A plain value;
// any thread.
struct ModelConfig {
    std::vector<TokenId> suppressed;       // "suppress_ids"
    std::vector<TokenId> suppressedFirst;  // "suppress_ids_begin"
    std::vector<TokenId> languages;        // "lang_ids"
};

// Reads `folder`/config.json into `config`; false, with `error` set to the
// reason, when it cannot be read or a member is missing or not a list of
// integers. Any thread.
bool loadModelConfig(const std::string& folder, ModelConfig& config, std::string& error);

}  // namespace voxquill::neural
