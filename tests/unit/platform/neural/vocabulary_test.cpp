/*
 * Tests Vocabulary, which loads a model folder's token list from vocabulary.json, or else from
 * vocabulary.txt. It then finds tokens by text, gives the ids of special tokens and languages, and
 * turns id sequences into UTF-8 text. smallTokens and asJson build a small vocabulary in the
 * converter's escaped JSON form; each test writes it into a fresh TempDir and loads it through
 * loadFrom. The cases cover JSON escapes, carriage returns in the text form, which file is
 * preferred, refusal of incomplete or malformed vocabularies, deep nesting, and, when a model is
 * installed, agreement with the reference decoder's output.
 */
#include "platform/neural/vocabulary.h"

#include "neural_model_folder.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace voxquill::neural {
namespace {

using voxquill::testing::TempDir;

// A vocabulary in the model's layout, small: text tokens (GPT-2's byte-level
// strings), then the special tokens, two languages, and two timestamps.
std::vector<std::string> smallTokens() {
    // A token's id is its position in this list. Later tests insert, append, resize and assert on
    // these indices, so the order must stay as it is.
    return {
        "a",                      // 0
        "\u0120b",                // 1: " b"
        "\u00c3\u00a9",           // 2: the two bytes of "é"
        "\u010a",                 // 3: "\n"
        "\u00e6\u0139",           // 4: the first two of the three bytes of "日"
        "\u00a5",                 // 5: the third
        "<|xx|>",                 // 6: text that looks like a language
        "<|endoftext|>",          // 7
        "<|startoftranscript|>",  // 8
        "<|en|>",                 // 9
        "<|fr|>",                 // 10
        "<|translate|>",          // 11
        "<|transcribe|>",         // 12
        "<|startoflm|>",          // 13
        "<|startofprev|>",        // 14
        "<|nocaptions|>",         // 15
        "<|notimestamps|>",       // 16
        "<|0.00|>",               // 17
        "<|0.02|>",               // 18
    };
}

// The tokens as JSON, each character outside ASCII as a \u escape, as
// CTranslate2's converter writes them.
std::string asJson(const std::vector<std::string>& tokens) {
    std::string json = "[\n";
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        json += "  \"";
        const std::string& token = tokens[i];
        for (std::size_t at = 0; at < token.size();) {
            const auto lead = static_cast<unsigned char>(token[at]);
            if (lead < 0x80) {
                if (lead == '"' || lead == '\\') json += '\\';
                json += token[at++];
                continue;
            }
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            char32_t point = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
            for (std::size_t k = 1; k < length; ++k)
                point = (point << 6) | (static_cast<unsigned char>(token[at + k]) & 0x3F);
            at += length;
            const auto unit = [&json](unsigned value) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "\\u%04x", value);
                json += hex;
            };
            if (point >= 0x10000) {
                unit(0xD800 + ((point - 0x10000) >> 10));
                unit(0xDC00 + ((point - 0x10000) & 0x3FF));
            } else {
                unit(point);
            }
        }
        // Items are separated by commas, with none after the last.
        json += i + 1 < tokens.size() ? "\",\n" : "\"\n";
    }
    return json + "]\n";
}

std::unique_ptr<Vocabulary> loadFrom(const TempDir& folder, std::string& error) {
    return Vocabulary::load(folder.path(), error);
}

// Special tokens are found by their text, not their position. find gives nullopt for any text not
// in the list, the empty string included.
TEST(Vocabulary, FindsTheSpecialTokensByName) {
    TempDir folder;
    folder.write("vocabulary.json", asJson(smallTokens()));
    std::string error;
    const auto vocabulary = loadFrom(folder, error);
    ASSERT_TRUE(vocabulary) << error;
    EXPECT_EQ(vocabulary->size(), 19u);
    EXPECT_EQ(vocabulary->endOfText(), 7);
    EXPECT_EQ(vocabulary->startOfTranscript(), 8);
    EXPECT_EQ(vocabulary->transcribe(), 12);
    EXPECT_EQ(vocabulary->noSpeech(), 15);  // <|nocaptions|>, there being no <|nospeech|>
    EXPECT_EQ(vocabulary->noTimestamps(), 16);
    EXPECT_EQ(vocabulary->timestampBegin(), 17);
    EXPECT_EQ(vocabulary->find("<|0.02|>"), 18);
    // find matches the stored byte-level form, not the decoded text.
    EXPECT_EQ(vocabulary->find("\u00c3\u00a9"), 2);
    EXPECT_EQ(vocabulary->find("<|de|>"), std::nullopt);
    EXPECT_EQ(vocabulary->find(""), std::nullopt);
}

// Inserting <|nospeech|> at 7 shifts every later id up by one, so endOfText becomes 8. When both
// tokens exist, noSpeech takes <|nospeech|>.
TEST(Vocabulary, PrefersNoSpeechToNoCaptions) {
    TempDir folder;
    std::vector<std::string> tokens = smallTokens();
    tokens.insert(tokens.begin() + 7, "<|nospeech|>");
    folder.write("vocabulary.json", asJson(tokens));
    std::string error;
    const auto vocabulary = loadFrom(folder, error);
    ASSERT_TRUE(vocabulary) << error;
    EXPECT_EQ(vocabulary->noSpeech(), 7);
    EXPECT_EQ(vocabulary->endOfText(), 8);
}

// Languages are only the tokens strictly between <|startoftranscript|> and <|translate|>, here ids
// 9 and 10. Neither the bounds, nor <|xx|> before them, nor <|de|> after them count.
TEST(Vocabulary, FindsLanguagesOnlyBetweenTheStartAndTranslate) {
    TempDir folder;
    std::vector<std::string> tokens = smallTokens();
    tokens.push_back("<|de|>");  // after the languages: not one
    folder.write("vocabulary.json", asJson(tokens));
    std::string error;
    const auto vocabulary = loadFrom(folder, error);
    ASSERT_TRUE(vocabulary) << error;
    EXPECT_EQ(vocabulary->language("en"), 9);
    EXPECT_EQ(vocabulary->language("fr"), 10);
    EXPECT_EQ(vocabulary->language("xx"), std::nullopt);
    EXPECT_EQ(vocabulary->language("de"), std::nullopt);
    EXPECT_EQ(vocabulary->language("translate"), std::nullopt);
    EXPECT_EQ(vocabulary->language("startoftranscript"), std::nullopt);
    EXPECT_EQ(vocabulary->language(""), std::nullopt);
}

TEST(Vocabulary, MakesTextOfByteLevelTokensLeavingOutSpecialOnes) {
    TempDir folder;
    folder.write("vocabulary.json", asJson(smallTokens()));
    std::string error;
    const auto vocabulary = loadFrom(folder, error);
    ASSERT_TRUE(vocabulary) << error;
    // Byte-level characters map back to raw bytes: token 1 becomes a space and b, and token 2
    // becomes the two bytes of é.
    EXPECT_EQ(vocabulary->textOf({0, 1, 2, 3}), "a b\u00e9\n");
    // The special and timestamp ids in between are dropped before the bytes are joined, so tokens
    // 4 and 5 still make one character.
    EXPECT_EQ(vocabulary->textOf({8, 9, 12, 17, 4, 18, 7, 5, 16, 0}), "\u65e5a");  // split across tokens
    EXPECT_EQ(vocabulary->textOf({6}), "<|xx|>");
    // Ids outside 0 to 18 are dropped just like special ones.
    EXPECT_EQ(vocabulary->textOf({-1, 19, 1000, 7, 11}), "");
    EXPECT_EQ(vocabulary->textOf({}), "");
    // An incomplete character is one U+FFFD; a lone continuation byte another.
    EXPECT_EQ(vocabulary->textOf({4, 0}), "\ufffda");
    EXPECT_EQ(vocabulary->textOf({5, 5}), "\ufffd\ufffd");
    // An incomplete character at the end is replaced as well.
    EXPECT_EQ(vocabulary->textOf({0, 4}), "a\ufffd");
}

// The four inserted items become ids 0 to 3 and push every other token up by four, hence endOfText
// at 11.
TEST(Vocabulary, ReadsJsonEscapes) {
    TempDir folder;
    std::string json = asJson(smallTokens());
    // Covers every short escape, a surrogate pair joined into one four-byte character, a high
    // surrogate followed by plain text (which becomes U+FFFD), and upper-case hex digits.
    json.insert(json.find('[') + 1,
                "\"q\\\"s\\\\\\/\\b\\f\\n\\r\\t\", \"\\ud834\\udd1e\", \"\\ud834x\", \"\\u00E9\",\n");
    folder.write("vocabulary.json", json);
    std::string error;
    const auto vocabulary = loadFrom(folder, error);
    ASSERT_TRUE(vocabulary) << error;
    EXPECT_EQ(vocabulary->find("q\"s\\/\b\f\n\r\t"), 0);
    EXPECT_EQ(vocabulary->find("\U0001d11e"), 1);
    EXPECT_EQ(vocabulary->find("\ufffdx"), 2);  // a lone surrogate
    EXPECT_EQ(vocabulary->find("\u00e9"), 3);
    EXPECT_EQ(vocabulary->endOfText(), 11);
}

// Each line of the text form is one token, written here in raw UTF-8 rather than escaped.
TEST(Vocabulary, ReadsATextFileWhenThereIsNoJson) {
    TempDir folder;
    std::string lines;
    for (const std::string& token : smallTokens()) lines += token + "\n";
    folder.write("vocabulary.txt", lines);
    std::string error;
    const auto vocabulary = loadFrom(folder, error);
    ASSERT_TRUE(vocabulary) << error;
    EXPECT_EQ(vocabulary->size(), 19u);
    EXPECT_EQ(vocabulary->timestampBegin(), 17);
    EXPECT_EQ(vocabulary->textOf({0, 1}), "a b");
}

TEST(Vocabulary, StripsCarriageReturnsOnlyWhenEveryLineEndsInOne) {
    std::string crlf;
    for (const std::string& token : smallTokens()) crlf += token + "\r\n";
    {
        TempDir folder;
        folder.write("vocabulary.txt", crlf);
        std::string error;
        const auto vocabulary = loadFrom(folder, error);
        ASSERT_TRUE(vocabulary) << error;
        EXPECT_EQ(vocabulary->find("a"), 0);
        EXPECT_EQ(vocabulary->endOfText(), 7);
    }
    {
        TempDir folder;
        // The first line has no \r, so not every line ends in one and nothing is stripped. The
        // special tokens then keep their trailing \r.
        folder.write("vocabulary.txt", "a\n" + crlf);
        std::string error;
        EXPECT_FALSE(loadFrom(folder, error));  // "<|endoftext|>\r" is not the token
        EXPECT_NE(error.find("<|endoftext|>"), std::string::npos) << error;
    }
}

// Both files exist, and token 0 comes out as "json", so the JSON file is the one read.
TEST(Vocabulary, PrefersJsonToText) {
    TempDir folder;
    std::vector<std::string> tokens = smallTokens();
    folder.write("vocabulary.txt", "x\n");
    tokens[0] = "json";
    folder.write("vocabulary.json", asJson(tokens));
    std::string error;
    const auto vocabulary = loadFrom(folder, error);
    ASSERT_TRUE(vocabulary) << error;
    EXPECT_EQ(vocabulary->find("json"), 0);
}

TEST(Vocabulary, RefusesOneWithoutEverySpecialToken) {
    const char* const required[] = {"<|endoftext|>",  "<|startoftranscript|>", "<|translate|>",
                                    "<|transcribe|>", "<|nocaptions|>",        "<|notimestamps|>"};
    // Renaming each required special token in turn must fail, with an error naming it.
    // <|nospeech|> is not in this list, since <|nocaptions|> serves for noSpeech.
    for (const char* name : required) {
        TempDir folder;
        std::vector<std::string> tokens = smallTokens();
        for (std::string& token : tokens) {
            if (token == name) token = "gone";
        }
        folder.write("vocabulary.json", asJson(tokens));
        std::string error;
        EXPECT_FALSE(loadFrom(folder, error)) << name;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
    // Cutting the list to ids 0 to 16 keeps every special token but drops both timestamps.
    TempDir folder;
    std::vector<std::string> tokens = smallTokens();
    tokens.resize(17);  // no timestamps
    folder.write("vocabulary.json", asJson(tokens));
    std::string error;
    EXPECT_FALSE(loadFrom(folder, error));
    EXPECT_NE(error.find("timestamp"), std::string::npos) << error;
}

TEST(Vocabulary, RefusesWhatIsNotAVocabulary) {
    const std::pair<const char*, const char*> files[] = {
        {"vocabulary.json", ""},
        {"vocabulary.json", "{\"a\": 1}"},
        {"vocabulary.json", "[\"a\", 1]"},
        {"vocabulary.json", "[\"a\", \"b\""},
        {"vocabulary.json", "[\"a\" \"b\"]"},
        {"vocabulary.json", "[\"a\\u12\"]"},
        {"vocabulary.json", "[\"a\\q\"]"},
        {"vocabulary.json", "[\"a\nb\"]"},
        {"vocabulary.json", "[\"a\"] x"},
        {"vocabulary.txt", ""},
    };
    for (const auto& [name, bytes] : files) {
        TempDir folder;
        folder.write(name, bytes);
        std::string error;
        EXPECT_FALSE(loadFrom(folder, error)) << bytes;
        EXPECT_FALSE(error.empty());
    }
    // With neither file present, the error names vocabulary.json; a folder that does not exist is
    // refused as well.
    TempDir empty;
    std::string error;
    EXPECT_FALSE(loadFrom(empty, error));
    EXPECT_NE(error.find("vocabulary.json"), std::string::npos) << error;
    EXPECT_FALSE(Vocabulary::load(empty.path() + "/missing", error));
}

TEST(Vocabulary, SurvivesDeepNesting) {
    TempDir folder;
    // A million open brackets must end in an error about the depth.
    folder.write("vocabulary.json", std::string(1000000, '['));
    std::string error;
    EXPECT_FALSE(loadFrom(folder, error));
    EXPECT_NE(error.find("deep"), std::string::npos) << error;
}

// The installed model's vocabulary, and ids turned into text as the
// reference runtime's tokenizer does (data/make_detokenizer_expectations.py
// printed these).
const std::pair<std::vector<TokenId>, const char*> detokenized[] = {
    {{38908, 11451, 3437, 220, 27311, 11, 1667, 15487, 303, 25118, 3466, 42244, 226, 252, 3133, 0},
     " Gr\u00fc\u00dfe aus \u65e5\u672c, na\u00efve caf\u00e9 \u2014 \U0001d11e ok!"},
    {{50258, 50259, 50359, 50364, 38908, 11451, 3437, 220, 50414, 50257, 27311, 11,
      1667,  15487, 303,   25118, 3466,  42244, 226,  252, 3133,  0,     50464, 50257},
     " Gr\u00fc\u00dfe aus \u65e5\u672c, na\u00efve caf\u00e9 \u2014 \U0001d11e ok!"},
    {{}, ""},
    {{50257, 50258, 50363, 50364, 51864}, ""},
    {{226, 252}, "\ufffd\ufffd"},
    {{42244, 3133}, " \ufffd ok"},
    {{38908}, " Gr\u00fc"},
    {{11451}, "\u00dfe"},
    {{3437}, " aus"},
    {{220}, " "},
    {{27311}, "\u65e5\u672c"},
    {{11}, ","},
    {{1667}, " na"},
    {{15487}, "\u00ef"},
    {{303}, "ve"},
    {{25118}, " caf\u00e9"},
    {{3466}, " \u2014"},
    {{42244}, " \ufffd"},
    {{226}, "\ufffd"},
    {{252}, "\ufffd"},
    {{3133}, " ok"},
    {{0}, "!"},
    {{38908, 11451, 3437, 220, 27311, 11, 1667, 15487, 303, 25118, 3466, 42244},
     " Gr\u00fc\u00dfe aus \u65e5\u672c, na\u00efve caf\u00e9 \u2014 \ufffd"},
    {{38908, 11451, 3437, 220, 27311, 11, 1667, 15487, 303, 25118, 3466, 42244, 226},
     " Gr\u00fc\u00dfe aus \u65e5\u672c, na\u00efve caf\u00e9 \u2014 \ufffd"},
};

TEST(Vocabulary, OfTheInstalledModelDecodesAsTheReferenceRuntime) {
    const std::string folder = neural::testing::installedModelFolder();
    // Runs when the installed model has its vocabulary in either form.
    if (!std::filesystem::exists(folder + "/vocabulary.json") && !std::filesystem::exists(folder + "/vocabulary.txt")) {
        GTEST_SKIP() << "no model in " << folder;
    }
    std::string error;
    const auto vocabulary = Vocabulary::load(folder, error);
    ASSERT_TRUE(vocabulary) << error;
    // The languages end at su, id 50357, which is also the last id of the config's language list.
    EXPECT_EQ(vocabulary->size(), 51865u);
    EXPECT_EQ(vocabulary->endOfText(), 50257);
    EXPECT_EQ(vocabulary->startOfTranscript(), 50258);
    EXPECT_EQ(vocabulary->transcribe(), 50359);
    EXPECT_EQ(vocabulary->noSpeech(), 50362);
    EXPECT_EQ(vocabulary->noTimestamps(), 50363);
    EXPECT_EQ(vocabulary->timestampBegin(), 50364);
    EXPECT_EQ(vocabulary->find("<|0.00|>"), 50364);
    EXPECT_EQ(vocabulary->find("<|30.00|>"), 51864);
    EXPECT_EQ(vocabulary->language("en"), 50259);
    EXPECT_EQ(vocabulary->language("fr"), 50265);
    EXPECT_EQ(vocabulary->language("haw"), 50352);
    EXPECT_EQ(vocabulary->language("su"), 50357);
    EXPECT_EQ(vocabulary->language("yue"), std::nullopt);
    EXPECT_EQ(vocabulary->language("transcribe"), std::nullopt);
    // The single-id cases show how characters split across tokens. 42244 alone gives a space and
    // one U+FFFD, and 226 and 252 each give one U+FFFD, while all three together give the full
    // character. A sequence cut after 42244 and 226 still ends in just one U+FFFD.
    for (const auto& [ids, text] : detokenized) {
        EXPECT_EQ(vocabulary->textOf(ids), text) << "the " << ids.size() << " ids from " << (ids.empty() ? -1 : ids[0]);
    }
}

}  // namespace
}  // namespace voxquill::neural
