/*
 * Tests parseJson and readWholeFile. Through parsed, every failure must also come with a non-empty
 * error message. The cases cover each value kind and repeated names, string escapes including
 * surrogate pairs and lone surrogates, malformed texts, a nesting limit of 64 levels, integers
 * kept only when they fit in 64 bits, and a byte limit on file reads.
 */
#include "platform/neural/json_reader.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace voxquill::neural {
namespace {

// Returns the parse and, on failure, requires a non-empty error, so each test using it also checks
// that failures explain themselves.
std::optional<JsonValue> parsed(std::string_view text) {
    std::string error;
    auto value = parseJson(text, error);
    if (!value) {
        EXPECT_FALSE(error.empty());
    }
    return value;
}

TEST(NeuralJson, ReadsEveryKindOfValue) {
    // A leading UTF-8 byte order mark and whitespace around tokens are accepted. The name "a"
    // appears twice and both entries are kept, which makes 3 names.
    const auto value =
        parsed("\xEF\xBB\xBF { \"a\" : [1, -2, 3.5, -0.25e1, true, false, null, \"s\"], \"b\": {}, \"a\": 7 } ");
    ASSERT_TRUE(value);
    ASSERT_EQ(value->kind, JsonValue::Kind::object);
    ASSERT_EQ(value->names.size(), 3u);
    // values runs parallel to names, so values[0] is the first "a", the array.
    const JsonValue& list = value->values[0];
    ASSERT_EQ(list.kind, JsonValue::Kind::array);
    ASSERT_EQ(list.items.size(), 8u);
    EXPECT_EQ(list.items[0].integer, 1);
    EXPECT_EQ(list.items[1].integer, -2);
    // 3.5 has no integer form, only a number.
    EXPECT_EQ(list.items[2].integer, std::nullopt);
    EXPECT_DOUBLE_EQ(list.items[2].number, 3.5);
    // -0.25e1 reads as -2.5, so exponents are applied.
    EXPECT_DOUBLE_EQ(list.items[3].number, -2.5);
    EXPECT_TRUE(list.items[4].boolean);
    EXPECT_EQ(list.items[5].kind, JsonValue::Kind::boolean);
    EXPECT_EQ(list.items[6].kind, JsonValue::Kind::null);
    EXPECT_EQ(list.items[7].text, "s");
    // member finds a name only on an object: on the array it gives null, and for a repeated name
    // the later value wins.
    ASSERT_TRUE(value->member("a"));
    EXPECT_EQ(value->member("a")->integer, 7);  // the last of a repeated name
    EXPECT_EQ(value->member("b")->kind, JsonValue::Kind::object);
    EXPECT_EQ(value->member("c"), nullptr);
    EXPECT_EQ(list.member("a"), nullptr);
}

TEST(NeuralJson, DecodesEscapes) {
    const auto value =
        parsed(R"(["\u0041\u00e9\u65E5\ud83d\ude00\"\\\/\b\f\n\r\t", "\udc00", "\ud800\u0041", "\ud800"])");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->items[0].text, "A\u00e9\u65e5\U0001F600\"\\/\b\f\n\r\t");
    EXPECT_EQ(value->items[1].text, "\ufffd");
    EXPECT_EQ(value->items[2].text, "\ufffdA");
    EXPECT_EQ(value->items[3].text, "\ufffd");
}

TEST(NeuralJson, RefusesWhatIsNotJson) {
    const char* const texts[] = {
        "",         " ",     "[",           "]",       "{",       "[1,]",   "[,1]",   "{\"a\"}",
        "{\"a\":}", "{1:2}", "tru",         "nul",     "-",       "1.",     ".5",     "1e",
        "+1",       "\"a",   "\"\\u00g0\"", "\"\\x\"", "[1] [2]", "\"\t\"", "[\"a\\", "\"\\ud800\\u12\""};
    for (const char* text : texts) {
        std::string error;
        EXPECT_FALSE(parseJson(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(NeuralJson, LimitsNesting) {
    std::string error;
    // 64 levels of nesting parse; 65 are refused with an error that mentions depth.
    EXPECT_TRUE(parseJson(std::string(64, '[') + std::string(64, ']'), error)) << error;
    EXPECT_FALSE(parseJson(std::string(65, '[') + std::string(65, ']'), error));
    EXPECT_NE(error.find("deep"), std::string::npos) << error;
    // Ten million unclosed braces must be refused as well, with the depth limit reached long
    // before the end of the text.
    EXPECT_FALSE(parseJson(std::string(10000000, '{'), error));
}

TEST(NeuralJson, KeepsIntegersThatFitAndNotOthers) {
    // The 64-bit maximum and minimum fit. One past the maximum, and 1e400, keep no integer, while
    // -0 reads as integer 0.
    const auto value = parsed("[9223372036854775807, -9223372036854775808, 9223372036854775808, 1e400, -0]");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->items[0].integer, INT64_MAX);
    EXPECT_EQ(value->items[1].integer, INT64_MIN);
    EXPECT_EQ(value->items[2].integer, std::nullopt);
    EXPECT_EQ(value->items[3].integer, std::nullopt);
    EXPECT_EQ(value->items[4].integer, 0);
}

TEST(NeuralJson, ReadsWholeFilesUpToALimit) {
    voxquill::testing::TempDir folder;
    // Writes a 5-byte file.
    const std::string path = folder.write("f", "12345");
    std::string bytes;
    std::string error;
    EXPECT_TRUE(readWholeFile(path, bytes, error));
    EXPECT_EQ(bytes, "12345");
    // The extra argument is a byte limit. 4 is below the file's 5 bytes, so the read fails.
    EXPECT_FALSE(readWholeFile(path, bytes, error, 4));
    EXPECT_FALSE(readWholeFile(folder.path() + "/none", bytes, error));
    // The error for a missing file names the path.
    EXPECT_NE(error.find("none"), std::string::npos);
    // A directory is refused as well.
    EXPECT_FALSE(readWholeFile(folder.path(), bytes, error));
}

}  // namespace
}  // namespace voxquill::neural
