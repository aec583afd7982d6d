/*
 * Tests currentLocaleId, which takes the first non-empty of LC_ALL, LC_MESSAGES and LANG, and
 * withoutCodeset, which cuts the string at its first '.' or '@'. The fixture saves and clears
 * these three variables before each test and restores them afterwards, so neither the process's
 * environment nor one test's settings reach another.
 */
#include "platform/system/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace voxquill {
namespace {

struct Locale : ::testing::Test {
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            // Only variables that were set are saved, so TearDown leaves the unset ones unset.
            if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
        for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(Locale, DropsTheCodesetAndModifier) {
    ::setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(currentLocaleId(), "en_US");
    ::setenv("LANG", "sr_RS.UTF-8@latin", 1);
    EXPECT_EQ(currentLocaleId(), "sr_RS");
    ::setenv("LANG", "de_DE@euro", 1);
    EXPECT_EQ(currentLocaleId(), "de_DE");
}

TEST_F(Locale, FollowsTheOrderOfTheSettings) {
    // With all three unset, the result is empty.
    EXPECT_EQ(currentLocaleId(), "");
    ::setenv("LANG", "fr_FR.UTF-8", 1);
    ::setenv("LC_MESSAGES", "", 1);  // empty counts as unset
    EXPECT_EQ(currentLocaleId(), "fr_FR");
    ::setenv("LC_MESSAGES", "de_AT", 1);
    EXPECT_EQ(currentLocaleId(), "de_AT");
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // LC_ALL outranks both others, and "C.UTF-8" becomes "C".
    EXPECT_EQ(currentLocaleId(), "C");
}

TEST(LocaleId, LosesEverythingFromTheFirstDotOrAt) {
    const std::pair<const char*, const char*> cases[] = {{"en_US.UTF-8", "en_US"},
                                                         {"en_US@euro", "en_US"},
                                                         {"sr_RS.UTF-8@latin", "sr_RS"},
                                                         {"sr_RS@latin.x", "sr_RS"},
                                                         {"C", "C"},
                                                         {"C.UTF-8", "C"},
                                                         {"", ""},
                                                         {".UTF-8", ""},
                                                         {"@euro", ""},
                                                         {"en-US", "en-US"}};
    for (const auto& [id, bare] : cases) EXPECT_EQ(withoutCodeset(id), bare) << id;
}

}  // namespace
}  // namespace voxquill
