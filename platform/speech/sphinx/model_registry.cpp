/*
 * Finds an installed Sphinx model for a locale by scanning model folders, where each subfolder's
 * name, sorted, is a model name. The wanted name comes from the locale, lower-cased with
 * underscores as hyphens. An exact name is sought through every folder before any same-language
 * match, so an exact match in a later folder beats a same-language one in an earlier folder. Paths
 * are built by convention only, and isUsable is what checks that they exist.
 */
#include "platform/speech/sphinx/model_registry.h"

#include "platform/system/locale.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>

namespace voxquill {

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder.
bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Needs a regular file that the process's real user may read.
bool isReadableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

// Falls back to the second path even when it is missing too, so a model always has a path and
// isUsable decides.
std::string firstExisting(const std::string& first, const std::string& second) {
    return isReadableFile(first) ? first : second;
}

LanguageModel modelAt(const std::string& folder, const std::string& name) {
    const std::string base = folder + "/" + name + "/";
    LanguageModel model;
    model.name = name;
    model.acousticModel = base + name;
    // The binary language model wins when both forms are present.
    model.languageModel = firstExisting(base + name + ".lm.bin", base + name + ".lm");
    model.dictionary = firstExisting(base + "cmudict-" + name + ".dict", base + name + ".dict");
    return model;
}

std::vector<std::string> modelNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && isDirectory(folder + "/" + name)) names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives no fixed order, so sorting makes the pick repeatable: among "en-gb" and
    // "en-us", a same-language search for "en" finds "en-gb".
    std::sort(names.begin(), names.end());
    return names;
}

// Everything before the first hyphen, or the whole name when there is none: "en-us" and "en" both
// give "en".
std::string languageOf(const std::string& modelName) {
    return modelName.substr(0, modelName.find('-'));
}

std::optional<LanguageModel> findNamed(const std::vector<std::string>& folders, const std::string& wanted,
                                       bool sameLanguageWillDo) {
    for (const auto& folder : folders) {
        for (const auto& name : modelNamesIn(folder)) {
            const bool matches = sameLanguageWillDo ? languageOf(name) == languageOf(wanted) : name == wanted;
            if (matches) return modelAt(folder, name);
        }
    }
    return std::nullopt;
}

}  // namespace

// With the codeset dropped, "en_US" becomes "en-us" character by character.
std::string modelNameFor(std::string_view localeId) {
    std::string name = withoutCodeset(localeId);
    for (char& c : name) {
        c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

std::optional<LanguageModel> findModel(const std::vector<std::string>& folders, std::string_view localeId) {
    const std::string wanted = modelNameFor(localeId);
    if (wanted.empty()) return std::nullopt;
    // Exact names are tried in every folder first, and languages only when no folder has one.
    if (auto model = findNamed(folders, wanted, false)) return model;
    return findNamed(folders, wanted, true);
}

bool isUsable(const LanguageModel& model) {
    // Only these four acoustic-model files are checked.
    for (const char* part : {"mdef", "means", "variances", "transition_matrices"}) {
        if (!isReadableFile(model.acousticModel + "/" + part)) return false;
    }
    return isReadableFile(model.languageModel) && isReadableFile(model.dictionary);
}

}  // namespace voxquill
