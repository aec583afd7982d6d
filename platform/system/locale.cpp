/*
 * Reads the user's locale from the environment and strips its codeset and modifier.
 */
#include "platform/system/locale.h"

#include <cstdlib>

namespace voxquill {

namespace {

std::string firstSetting() {
    // The first variable that is set and non-empty wins: with LC_ALL="" and LANG="de_DE.UTF-8" the
    // result is "de_DE".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "";
}

}  // namespace

std::string currentLocaleId() {
    return withoutCodeset(firstSetting());
}

std::string withoutCodeset(std::string_view localeId) {
    return std::string(localeId.substr(0, localeId.find_first_of(".@")));
}

}  // namespace voxquill
