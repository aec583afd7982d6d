#pragma once

#include <string>

namespace voxquill::neural::testing {

// Where scripts/install-model puts the neural recognizer's model; tests that
// need its files skip when they are absent.
inline std::string installedModelFolder() {
    return "/usr/local/share/voxquill/models/whisper-base";
}

}  // namespace voxquill::neural::testing
