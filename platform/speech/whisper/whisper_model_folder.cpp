/*
 * Finds the installed model by probing each candidate folder in turn for a subfolder named
 * whisperModelName, and reduces a locale identifier to a lowercase language code.
 */
#include "platform/speech/whisper/whisper_model_folder.h"

#include <sys/stat.h>
#include <algorithm>
#include <cctype>

namespace voxquill {

namespace {

// stat follows symbolic links, so a link to a directory counts as a folder; a missing path or a
// plain file gives false.
bool isFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::optional<WhisperModelFolder> findWhisperModel(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        // The first folder that has it wins, so the order of `folders` is their priority.
        const std::string path = folder + "/" + std::string(whisperModelName);
        if (isFolder(path)) return WhisperModelFolder{std::string(whisperModelName), path};
    }
    return std::nullopt;
}

std::string languageCodeOf(std::string_view localeId) {
    // For "fr_FR.UTF-8" the first separator is at 2, giving "fr"; with no separator npos keeps the
    // whole string, so "EN" gives "en".
    const std::size_t end = localeId.find_first_of("_-.@");
    std::string code(localeId.substr(0, end));
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return code;
}

}  // namespace voxquill
