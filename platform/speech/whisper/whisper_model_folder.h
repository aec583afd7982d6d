#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxquill {

// The installed neural model: a folder named `whisperModelName` in one of
// the model folders, holding model.bin, config.json and vocabulary.json
// (or vocabulary.txt). A plain value; any thread.
struct WhisperModelFolder {
    std::string name;
    std::string path;
};

inline constexpr std::string_view whisperModelName = "whisper-base";

// The first model folder that holds the model's folder; none when no folder
// does. Reads the folders; any thread.
std::optional<WhisperModelFolder> findWhisperModel(const std::vector<std::string>& folders);

// The language code of a locale identifier: "fr_FR.UTF-8", "fr-FR" and "fr"
// all give "fr"; "" gives "". Pure; any thread.
std::string languageCodeOf(std::string_view localeId);

}  // namespace voxquill
