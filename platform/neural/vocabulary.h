#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxquill::neural {

using TokenId = std::int32_t;

// The model's tokens: each id's byte-level string (GPT-2's mapping of bytes
// to code points), and the special ones found by name.
// Fails: null, with `error` the reason alone; the caller words the line.
// Owns: the vocabulary is the caller's; what it is asked is borrowed for
// the call, what it answers the caller's.
// Threads: any; read-only once made.
class Vocabulary {
public:
    // Reads `folder`/vocabulary.json (a JSON array of strings, index = id)
    // or, failing that, `folder`/vocabulary.txt (one token a line). Null
    // when neither can be read or the special tokens are missing.
    static std::unique_ptr<Vocabulary> load(const std::string& folder, std::string& error);

    std::size_t size() const;

    // The id of a token by its string ("<|en|>"); none when absent, not a
    // failure.
    std::optional<TokenId> find(std::string_view token) const;

    // The UTF-8 text of a sequence of ids: ids at or above `endOfText()`
    // and out of range are left out; bytes that are not well-formed UTF-8
    // become U+FFFD. Not trimmed.
    std::string textOf(const std::vector<TokenId>& ids) const;

    TokenId endOfText() const;          // <|endoftext|>
    TokenId startOfTranscript() const;  // <|startoftranscript|>
    TokenId transcribe() const;         // <|transcribe|>
    TokenId noTimestamps() const;       // <|notimestamps|>
    TokenId noSpeech() const;           // <|nospeech|>, or <|nocaptions|>
    TokenId timestampBegin() const;     // <|0.00|>, the first id after <|notimestamps|>

    // <|CODE|> for a language code ("en", "fr"), none when the model has
    // no such language.
    std::optional<TokenId> language(std::string_view code) const;

private:
    explicit Vocabulary(std::vector<std::string> tokens);

    std::vector<std::string> tokens_;
    struct Specials;
    std::shared_ptr<const Specials> specials_;
};

}  // namespace voxquill::neural
