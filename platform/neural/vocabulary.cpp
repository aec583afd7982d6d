/*
 * Loads a token list from a folder's vocabulary.json (a JSON array of strings) or, if that is
 * absent, vocabulary.txt (one token per line), checks that the special tokens decoding needs are
 * present, and turns token ids back into text. The constructor builds a shared Specials record
 * holding a string-to-id map plus the ids of the named specials, each looked up once; find and
 * every accessor read from it. textOf maps each token's characters back to bytes through an
 * inverted byte-level table, then replaces invalid UTF-8 with U+FFFD. Language tokens are
 * recognised by lying between the start-of-transcript and translate tokens.
 */
#include "platform/neural/vocabulary.h"

#include "platform/neural/json_reader.h"
#include "platform/text/utf8.h"

#include <sys/stat.h>
#include <array>
#include <cerrno>
#include <limits>
#include <unordered_map>
#include <utility>

namespace voxquill::neural {

namespace {

// GPT-2's bytes_to_unicode, inverted: the byte each code point below
// U+0144 stands for, or -1. Bytes 33-126, 161-172 and 174-255 stand for
// themselves; the other 68, in ascending order, for U+0100 onwards.
using ByteOfCodePoint = std::array<std::int16_t, 0x144>;

const ByteOfCodePoint& byteOfCodePoint() {
    static const ByteOfCodePoint table = [] {
        ByteOfCodePoint made{};
        // -1 marks code points below U+0144 that stand for no byte.
        made.fill(-1);
        char32_t next = 0x100;
        for (int byte = 0; byte < 256; ++byte) {
            const bool printable = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || byte >= 174;
            // Non-printable bytes take the next code point in byte order, so bytes 0 to 32 become
            // U+0100 to U+0120 and space maps to U+0120; all 68 fill exactly U+0100 to U+0143.
            made[printable ? static_cast<std::size_t>(byte) : next++] = static_cast<std::int16_t>(byte);
        }
        return made;
    }();
    return table;
}

// Appends the bytes a token's string stands for. A token with a character
// outside the mapping (or bytes that are not UTF-8) stands for its own
// bytes, as Hugging Face's byte-level decoder has it.
void appendTokenBytes(std::string& bytes, const std::string& token) {
    const ByteOfCodePoint& table = byteOfCodePoint();
    const std::size_t start = bytes.size();
    for (std::size_t at = 0; at < token.size();) {
        const auto point = decodeUtf8(token, at);
        if (!point || point->value >= table.size() || table[point->value] < 0) {
            // Truncates back to where this token started, dropping any bytes already mapped,
            // before appending the raw token.
            bytes.resize(start);
            bytes += token;
            return;
        }
        bytes += static_cast<char>(static_cast<unsigned char>(table[point->value]));
        at += point->length;
    }
}

// How many bytes at `at` make the longest start of a well-formed UTF-8
// sequence (at least one): what one U+FFFD replaces, as Python's
// errors="replace" and Rust's from_utf8_lossy do.
std::size_t maximalSubpart(std::string_view bytes, std::size_t at) {
    // A lead outside C2-DF, E0-EF and F0-F4 keeps needed at 0, so a stray continuation byte or C0,
    // C1, F5-FF is replaced alone.
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t needed = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        // E0 and F0 raise the lower bound of the second byte, and ED and F4 lower its upper bound,
        // ruling out overlong forms, surrogates and code points above U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    std::size_t length = 1;
    for (std::size_t i = 0; i < needed && at + length < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + length]);
        // For E2 82 41, 82 passes and 41 fails, so one U+FFFD replaces E2 82 and the 41 is decoded
        // next.
        if (byte < low || byte > high) break;
        ++length;
        // Only the first continuation byte has the narrowed range; later ones take the full 80-BF.
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

std::string lossyUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        if (const auto point = decodeUtf8(bytes, at)) {
            text.append(bytes.substr(at, point->length));
            at += point->length;
        } else {
            // The UTF-8 bytes of U+FFFD.
            text += "\xEF\xBF\xBD";
            at += maximalSubpart(bytes, at);
        }
    }
    return text;
}

bool fileExists(const std::string& path) {
    struct stat status {};
    // A stat failure other than ENOENT counts as existing, so the read that follows reports the
    // real error instead of falling through to the other file.
    return ::stat(path.c_str(), &status) == 0 || errno != ENOENT;
}

bool readJsonTokens(const std::string& path, std::vector<std::string>& tokens, std::string& error) {
    std::string bytes;
    if (!readWholeFile(path, bytes, error)) return false;
    std::string reason;
    auto root = parseJson(bytes, reason);
    if (!root) {
        error = path + " is not JSON: " + reason;
        return false;
    }
    if (root->kind != JsonValue::Kind::array) {
        error = path + " is not a JSON list";
        return false;
    }
    tokens.clear();
    tokens.reserve(root->items.size());
    for (JsonValue& item : root->items) {
        if (item.kind != JsonValue::Kind::string) {
            error = path + " holds a token that is not a string";
            return false;
        }
        // Moving the strings out of the parsed tree avoids copying each token.
        tokens.push_back(std::move(item.text));
    }
    return true;
}

bool readTextTokens(const std::string& path, std::vector<std::string>& tokens, std::string& error) {
    std::string bytes;
    if (!readWholeFile(path, bytes, error)) return false;
    tokens.clear();
    for (std::size_t at = 0; at < bytes.size();) {
        // A final newline leaves no empty token after it, since the loop stops once at reaches the
        // end.
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) {
            tokens.push_back(bytes.substr(at));
            break;
        }
        tokens.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    // Carriage returns are stripped only when every line ends in one; "a\r\nb\r\n" gives "a" and
    // "b", while one bare line or any empty line keeps them all.
    bool everyLineEndsInCr = !tokens.empty();
    for (const std::string& token : tokens) {
        if (token.empty() || token.back() != '\r') {
            everyLineEndsInCr = false;
            break;
        }
    }
    if (everyLineEndsInCr) {
        for (std::string& token : tokens) token.pop_back();
    }
    return true;
}

}  // namespace

struct Vocabulary::Specials {
    std::unordered_map<std::string, TokenId> ids;
    // -1 stands for absent; load rejects a vocabulary where any of these remain -1.
    TokenId endOfText = -1;
    TokenId startOfTranscript = -1;
    TokenId translate = -1;
    TokenId transcribe = -1;
    TokenId noTimestamps = -1;
    TokenId noSpeech = -1;
};

Vocabulary::Vocabulary(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {
    auto specials = std::make_shared<Specials>();
    // Reserving for every token avoids rehashing while the map is built.
    specials->ids.reserve(tokens_.size());
    for (std::size_t id = 0; id < tokens_.size(); ++id) {
        specials->ids.emplace(tokens_[id], static_cast<TokenId>(id));  // the first of a repeated string
    }
    const auto idOf = [&](const char* name) {
        const auto found = specials->ids.find(name);
        return found == specials->ids.end() ? TokenId{-1} : found->second;
    };
    specials->endOfText = idOf("<|endoftext|>");
    specials->startOfTranscript = idOf("<|startoftranscript|>");
    specials->translate = idOf("<|translate|>");
    specials->transcribe = idOf("<|transcribe|>");
    specials->noTimestamps = idOf("<|notimestamps|>");
    specials->noSpeech = idOf("<|nospeech|>");
    // Some vocabularies name the no-speech token <|nocaptions|>, so that is the fallback.
    if (specials->noSpeech < 0) specials->noSpeech = idOf("<|nocaptions|>");
    specials_ = std::move(specials);
}

std::unique_ptr<Vocabulary> Vocabulary::load(const std::string& folder, std::string& error) {
    std::vector<std::string> tokens;
    const std::string json = folder + "/vocabulary.json";
    const std::string text = folder + "/vocabulary.txt";
    std::string path = json;
    if (fileExists(json)) {
        if (!readJsonTokens(json, tokens, error)) return nullptr;
    } else if (fileExists(text)) {
        path = text;
        if (!readTextTokens(text, tokens, error)) return nullptr;
    } else {
        error = "neither " + json + " nor " + text + " exists";
        return nullptr;
    }
    // Ids are stored as TokenId, so the token count must fit its largest value.
    if (tokens.size() > static_cast<std::size_t>(std::numeric_limits<TokenId>::max())) {
        error = path + " has too many tokens";
        return nullptr;
    }
    std::unique_ptr<Vocabulary> vocabulary(new Vocabulary(std::move(tokens)));
    const Specials& specials = *vocabulary->specials_;
    const std::pair<const char*, TokenId> required[] = {
        {"<|endoftext|>", specials.endOfText},
        {"<|startoftranscript|>", specials.startOfTranscript},
        {"<|translate|>", specials.translate},
        {"<|transcribe|>", specials.transcribe},
        {"<|nospeech|> or <|nocaptions|>", specials.noSpeech},
        {"<|notimestamps|>", specials.noTimestamps},
    };
    for (const auto& [name, id] : required) {
        if (id < 0) {
            error = path + " has no " + name;
            return nullptr;
        }
    }
    // timestampBegin is noTimestamps + 1, so at least one token must follow <|notimestamps|>.
    if (static_cast<std::size_t>(specials.noTimestamps) + 1 >= vocabulary->size()) {
        error = path + " has no timestamp tokens after <|notimestamps|>";
        return nullptr;
    }
    return vocabulary;
}

std::size_t Vocabulary::size() const {
    return tokens_.size();
}

std::optional<TokenId> Vocabulary::find(std::string_view token) const {
    // The map is keyed by std::string, so the view is copied for the lookup.
    const auto found = specials_->ids.find(std::string(token));
    if (found == specials_->ids.end()) return std::nullopt;
    return found->second;
}

std::string Vocabulary::textOf(const std::vector<TokenId>& ids) const {
    std::string bytes;
    for (const TokenId id : ids) {
        // Ids at or above endOfText, which include specials and timestamps, are skipped along with
        // out-of-range ids, so only text tokens reach the output.
        if (id < 0 || id >= specials_->endOfText || static_cast<std::size_t>(id) >= tokens_.size()) continue;
        appendTokenBytes(bytes, tokens_[static_cast<std::size_t>(id)]);
    }
    // Invalid UTF-8 is fixed once, over all the bytes joined, so a character split across tokens
    // decodes whole.
    return lossyUtf8(bytes);
}

TokenId Vocabulary::endOfText() const {
    return specials_->endOfText;
}

TokenId Vocabulary::startOfTranscript() const {
    return specials_->startOfTranscript;
}

TokenId Vocabulary::transcribe() const {
    return specials_->transcribe;
}

TokenId Vocabulary::noTimestamps() const {
    return specials_->noTimestamps;
}

TokenId Vocabulary::noSpeech() const {
    return specials_->noSpeech;
}

TokenId Vocabulary::timestampBegin() const {
    // load has checked that this id is below size().
    return specials_->noTimestamps + 1;
}

std::optional<TokenId> Vocabulary::language(std::string_view code) const {
    std::string name = "<|";
    name.append(code);
    name += "|>";
    const auto id = find(name);
    // A language token must lie strictly between <|startoftranscript|> and <|translate|>; a match
    // elsewhere gives no language.
    if (!id || *id <= specials_->startOfTranscript || *id >= specials_->translate) return std::nullopt;
    return id;
}

}  // namespace voxquill::neural
