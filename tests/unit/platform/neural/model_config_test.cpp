/*
 * Tests loadModelConfig, which reads config.json in a model folder into the three token-id lists
 * of a ModelConfig and reports any failure in an error string. The cases check several things. A
 * realistic config and a minimal one are read. Members it does not know, alignment heads among
 * them, are stepped over. Bad or missing input is refused with a message and leaves the output
 * config as it was. Very deep nesting ends in an error rather than a crash. When a model is
 * installed, its real lists come out with the expected sizes and ends.
 */
#include "platform/neural/model_config.h"

#include "neural_model_folder.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace voxquill::neural {
namespace {

using voxquill::testing::TempDir;

// As CTranslate2 writes it: indent 2, keys sorted, alignment heads as pairs.
const char* const smallConfig = R"({
  "alignment_heads": [
    [
      3,
      1
    ],
    [
      4,
      2
    ]
  ],
  "lang_ids": [
    50259,
    50260
  ],
  "suppress_ids": [
    1,
    2,
    50362
  ],
  "suppress_ids_begin": [
    220,
    50257
  ]
}
)";

// The alignment heads are a list of lists the reader must pass over; only the three id lists are
// compared.
TEST(ModelConfig, ReadsTheListsAndSkipsTheAlignmentHeads) {
    TempDir folder;
    folder.write("config.json", smallConfig);
    ModelConfig config;
    std::string error;
    ASSERT_TRUE(loadModelConfig(folder.path(), config, error)) << error;
    EXPECT_EQ(config.suppressed, (std::vector<TokenId>{1, 2, 50362}));
    EXPECT_EQ(config.suppressedFirst, (std::vector<TokenId>{220, 50257}));
    EXPECT_EQ(config.languages, (std::vector<TokenId>{50259, 50260}));
}

TEST(ModelConfig, TakesEmptyListsAndMembersItDoesNotKnow) {
    TempDir folder;
    // An empty list with a space inside must parse. So must an unknown member whose nested values
    // are null, true, an exponent number and a string, none of which would be accepted inside an
    // id list.
    folder.write(
        "config.json",
        "{\"lang_ids\":[],\"suppress_ids\":[ ],\"suppress_ids_begin\":[7],\"other\":{\"a\":[null,true,1.5e3,\"x\"]}}");
    ModelConfig config;
    // The list is seeded so that an empty lang_ids is seen to replace earlier content rather than
    // leave it.
    config.languages = {1};
    std::string error;
    ASSERT_TRUE(loadModelConfig(folder.path(), config, error)) << error;
    EXPECT_TRUE(config.languages.empty());
    EXPECT_TRUE(config.suppressed.empty());
    EXPECT_EQ(config.suppressedFirst, std::vector<TokenId>{7});
}

TEST(ModelConfig, RefusesAMissingMemberOrOneThatIsNotAListOfIds) {
    // Each entry fails for one reason, in this order: lang_ids missing, a member that is not a
    // list, a fraction, an exponent, a negative id, 2147483648 (one past the largest 32-bit signed
    // value), a number too large for any integer, a nested list, a quoted id, a top level that is
    // not an object, an empty file, an unclosed object, a leading zero, a trailing comma, a
    // missing colon, and an unquoted key.
    const char* const configs[] = {
        "{\"suppress_ids\":[1],\"suppress_ids_begin\":[2]}",
        "{\"lang_ids\":[1],\"suppress_ids\":[1],\"suppress_ids_begin\":2}",
        "{\"lang_ids\":[1],\"suppress_ids\":[1.5],\"suppress_ids_begin\":[2]}",
        "{\"lang_ids\":[1],\"suppress_ids\":[1e2],\"suppress_ids_begin\":[2]}",
        "{\"lang_ids\":[1],\"suppress_ids\":[-1],\"suppress_ids_begin\":[2]}",
        "{\"lang_ids\":[1],\"suppress_ids\":[2147483648],\"suppress_ids_begin\":[2]}",
        "{\"lang_ids\":[1],\"suppress_ids\":[99999999999999999999999],\"suppress_ids_begin\":[2]}",
        "{\"lang_ids\":[[1]],\"suppress_ids\":[1],\"suppress_ids_begin\":[2]}",
        "{\"lang_ids\":[\"1\"],\"suppress_ids\":[1],\"suppress_ids_begin\":[2]}",
        "[1, 2]",
        "",
        "{\"lang_ids\":[1],\"suppress_ids\":[1],\"suppress_ids_begin\":[2]",
        "{\"lang_ids\":[01],\"suppress_ids\":[1],\"suppress_ids_begin\":[2]}",
        "{\"lang_ids\":[1,],\"suppress_ids\":[1],\"suppress_ids_begin\":[2]}",
        "{\"lang_ids\" [1],\"suppress_ids\":[1],\"suppress_ids_begin\":[2]}",
        "{lang_ids:[1],\"suppress_ids\":[1],\"suppress_ids_begin\":[2]}",
    };
    for (const char* text : configs) {
        TempDir folder;
        folder.write("config.json", text);
        ModelConfig config;
        // The sentinel 42 has to survive every refusal, so a failed load must not have written any
        // list into config.
        config.languages = {42};
        std::string error;
        EXPECT_FALSE(loadModelConfig(folder.path(), config, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(config.languages, std::vector<TokenId>{42}) << "changed by " << text;
    }
    // A folder with no config.json must fail, and the error must name the file.
    TempDir empty;
    ModelConfig config;
    std::string error;
    EXPECT_FALSE(loadModelConfig(empty.path(), config, error));
    EXPECT_NE(error.find("config.json"), std::string::npos) << error;
}

TEST(ModelConfig, SurvivesDeepNesting) {
    TempDir folder;
    std::string deep = "{\"lang_ids\":";
    // Half a million unclosed brackets must end in an error about the depth, not in unbounded
    // recursion.
    deep += std::string(500000, '[');
    folder.write("config.json", deep);
    ModelConfig config;
    std::string error;
    EXPECT_FALSE(loadModelConfig(folder.path(), config, error));
    EXPECT_NE(error.find("deep"), std::string::npos) << error;
}

TEST(ModelConfig, OfTheInstalledModel) {
    const std::string folder = neural::testing::installedModelFolder();
    // Machines without the installed model skip this test instead of failing it.
    if (!std::filesystem::exists(folder + "/config.json")) GTEST_SKIP() << "no model in " << folder;
    ModelConfig config;
    std::string error;
    ASSERT_TRUE(loadModelConfig(folder, config, error)) << error;
    ASSERT_EQ(config.languages.size(), 99u);
    EXPECT_EQ(config.languages.front(), 50259);
    EXPECT_EQ(config.languages.back(), 50357);
    ASSERT_EQ(config.suppressed.size(), 88u);
    EXPECT_EQ(config.suppressed.front(), 1);
    EXPECT_EQ(config.suppressed.back(), 50362);
    EXPECT_EQ(config.suppressedFirst, (std::vector<TokenId>{220, 50257}));
}

}  // namespace
}  // namespace voxquill::neural
