#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxquill {

// The installed neural model: a folder named `whisperModelName` in one of
// the model folders, holding model.bin, config.json and vocabulary.json
// (or vocabulary.txt). A plain value.
// Threads: any.
struct WhisperModelFolder {
    std::string name;
    std::string path;
};

inline constexpr std::string_view whisperModelName = "whisper-base";

// The first model folder that holds the model's folder; none when no folder
// does. Reads the folders.
// Fails: an empty optional when there is none; not a failure.
// Owns: takes `folders` borrowed for the call; returns the caller's.
// Threads: any.
std::optional<WhisperModelFolder> findWhisperModel(const std::vector<std::string>& folders);

// The language code of a locale identifier: "fr_FR.UTF-8", "fr-FR" and "fr"
// all give "fr"; "" gives "". Pure.
// Fails: never.
// Owns: takes `localeId` borrowed for the call; returns the caller's.
// Threads: any.
std::string languageCodeOf(std::string_view localeId);

}  // namespace voxquill
