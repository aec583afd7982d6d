/*
 * Parses JSON text into a tree of JsonValue nodes, and reads files whole for the callers that feed
 * it. An anonymous Parser holds the borrowed text, a byte cursor and the last failure reason.
 * parseDocument drives parseValue, which looks at the first character and hands off to the array,
 * object, string, literal or number reader; each advances the cursor past what it consumed. Every
 * reader signals failure through fail, and the false return unwinds unchanged so parseDocument can
 * add the cursor's offset. Object members sit in parallel name and value vectors, which member
 * searches from the end.
 */
#include "platform/neural/json_reader.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace voxquill::neural {

namespace {

// Encodes one code point as one to four UTF-8 bytes, picking the length by range. Callers pass at
// most U+10FFFF, the largest a surrogate pair yields, so the four-byte lead fits. For U+00E9 the
// two-byte branch gives 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// A recursive-descent parser whose depth is bounded by maximumDepth.
class Parser {
public:
    Parser(std::string_view text, std::size_t maximumDepth) : text_(text), maximumDepth_(maximumDepth) {}

    std::optional<JsonValue> parseDocument(std::string& error) {
        // A UTF-8 byte order mark is stepped over, and offsets in errors still count its three
        // bytes.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
        JsonValue value;
        if (!parseValue(value, 0)) {
            // reason_ holds the failure's wording and at_ is where the reader stopped. For "[1,]"
            // the message reads "an unexpected character at byte 3".
            error = reason_ + " at byte " + std::to_string(at_);
            return std::nullopt;
        }
        skipSpace();
        // Only whitespace may follow the value, so "1 2" fails here at byte 2.
        if (at_ != text_.size()) {
            error = "text after the JSON value at byte " + std::to_string(at_);
            return std::nullopt;
        }
        return value;
    }

private:
    bool fail(const char* reason) {
        reason_ = reason;
        return false;
    }

    bool atEnd() const { return at_ >= text_.size(); }
    // Valid only when atEnd is false; every caller checks that first.
    char peek() const { return text_[at_]; }

    // Only JSON's four whitespace bytes count; a form feed is left for the next reader to reject.
    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
    }

    bool literal(std::string_view word) {
        // substr clips at the text's end, so a cut-off word such as "tru" compares unequal instead
        // of reading past the end. Trailing letters, as in "trueX", are left for the caller to
        // reject.
        if (text_.substr(at_, word.size()) != word) return fail("an unknown word");
        at_ += word.size();
        return true;
    }

    // A container at depth d reads its members with d and gives a nested container d + 1, so the
    // top-level container is depth 1. With maximumDepth 1, "[[]]" fails on the inner array.
    bool parseValue(JsonValue& value, std::size_t depth) {
        skipSpace();
        if (atEnd()) return fail("the text ends where a value should be");
        switch (peek()) {
            case '{':
                return parseObject(value, depth + 1);
            case '[':
                return parseArray(value, depth + 1);
            case '"':
                value.kind = JsonValue::Kind::string;
                return parseString(value.text);
            case 't':
                value.kind = JsonValue::Kind::boolean;
                value.boolean = true;
                return literal("true");
            case 'f':
                value.kind = JsonValue::Kind::boolean;
                value.boolean = false;
                return literal("false");
            case 'n':
                value.kind = JsonValue::Kind::null;
                return literal("null");
            // Anything not matched above goes to parseNumber, whose first check reports the stray
            // character.
            default:
                return parseNumber(value);
        }
    }

    bool parseArray(JsonValue& value, std::size_t depth) {
        // The check comes before the bracket is consumed, so the error offset points at the
        // bracket that nests too deep.
        if (depth > maximumDepth_) return fail("arrays and objects nested too deep");
        value.kind = JsonValue::Kind::array;
        ++at_;  // [
        skipSpace();
        if (!atEnd() && peek() == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            // The element is added first and filled in place; on failure the partial array is
            // dropped with the whole result.
            value.items.emplace_back();
            if (!parseValue(value.items.back(), depth)) return false;
            skipSpace();
            if (atEnd()) return fail("an array that does not end");
            if (peek() == ']') {
                ++at_;
                return true;
            }
            // A trailing comma is caught on the next pass, when parseValue finds the closing
            // bracket where a value should be.
            if (peek() != ',') return fail("an array's values not separated by a comma");
            ++at_;
        }
    }

    bool parseObject(JsonValue& value, std::size_t depth) {
        if (depth > maximumDepth_) return fail("arrays and objects nested too deep");
        value.kind = JsonValue::Kind::object;
        ++at_;  // {
        skipSpace();
        if (!atEnd() && peek() == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            skipSpace();
            // The space skip here covers the member after a comma. An empty name "" is accepted,
            // but an unquoted one is not.
            if (atEnd() || peek() != '"') return fail("an object's member without a name");
            // Names and values are pushed in step, so names[i] pairs with values[i]; repeated
            // names are all kept.
            value.names.emplace_back();
            if (!parseString(value.names.back())) return false;
            skipSpace();
            if (atEnd() || peek() != ':') return fail("an object's member name without a colon");
            ++at_;
            value.values.emplace_back();
            if (!parseValue(value.values.back(), depth)) return false;
            skipSpace();
            if (atEnd()) return fail("an object that does not end");
            if (peek() == '}') {
                ++at_;
                return true;
            }
            if (peek() != ',') return fail("an object's members not separated by a comma");
            ++at_;
        }
    }

    bool hexQuad(char32_t& unit) {
        // The subtraction cannot wrap, because at_ is never past the text's end when this runs.
        if (text_.size() - at_ < 4) return fail("a \\u escape cut short");
        unit = 0;
        // Builds the unit from the most significant digit, four bits a step, so "00e9" gives 0xE9.
        // Both letter cases are accepted.
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            unit <<= 4;
            if (c >= '0' && c <= '9') {
                unit |= static_cast<char32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                unit |= static_cast<char32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                unit |= static_cast<char32_t>(c - 'A' + 10);
            } else {
                return fail("a \\u escape with a character that is not hexadecimal");
            }
        }
        return true;
    }

    // Appends to out rather than replacing it. The cursor must be on the opening quote, which is
    // skipped without a check.
    bool parseString(std::string& out) {
        ++at_;  // "
        for (;;) {
            if (atEnd()) return fail("a string that does not end");
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            // Bytes 0x80 and above are copied as they are, with no UTF-8 check.
            if (c < 0x20) return fail("a control character inside a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                ++at_;
                continue;
            }
            ++at_;
            if (atEnd()) return fail("a string that does not end");
            const char escape = text_[at_++];
            switch (escape) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    char32_t unit = 0;
                    if (!hexQuad(unit)) return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
                        const std::size_t before = at_;
                        at_ += 2;
                        char32_t low = 0;
                        if (!hexQuad(low)) return false;
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                            break;
                        }
                        at_ = before;  // not a pair: the second escape stands on its own
                    }
                    appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? char32_t{0xFFFD} : unit);
                    break;
                }
                default:
                    return fail("an unknown escape in a string");
            }
        }
    }

    bool parseNumber(JsonValue& value) {
        const std::size_t start = at_;
        bool integral = true;
        // A leading minus is allowed but a plus is not; "-" alone fails at the digit check.
        if (!atEnd() && peek() == '-') ++at_;
        if (atEnd() || peek() < '0' || peek() > '9') return fail("an unexpected character");
        // A leading zero takes no more digits, so in "012" the number ends after "0" and the
        // caller then fails on the "1".
        if (peek() == '0') {
            ++at_;
        } else {
            while (!atEnd() && peek() >= '0' && peek() <= '9') ++at_;
        }
        if (!atEnd() && peek() == '.') {
            integral = false;
            ++at_;
            if (atEnd() || peek() < '0' || peek() > '9') return fail("a number without digits after its point");
            while (!atEnd() && peek() >= '0' && peek() <= '9') ++at_;
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++at_;
            if (!atEnd() && (peek() == '+' || peek() == '-')) ++at_;
            if (atEnd() || peek() < '0' || peek() > '9') return fail("a number without digits in its exponent");
            while (!atEnd() && peek() >= '0' && peek() <= '9') ++at_;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        value.kind = JsonValue::Kind::number;
        double number = 0.0;
        const auto parsed = std::from_chars(first, last, number);
        // Out of range: from_chars leaves the value alone; JSON gives no limit.
        if (parsed.ec == std::errc::result_out_of_range) {
            number = *first == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }
        value.number = number;
        // The integer is kept only without point or exponent and when it fits in 64 bits. "42"
        // sets both fields; "1.0" and "12345678901234567890" set only number.
        if (integral) {
            std::int64_t whole = 0;
            const auto exact = std::from_chars(first, last, whole);
            if (exact.ec == std::errc() && exact.ptr == last) value.integer = whole;
        }
        return true;
    }

    std::string_view text_;
    std::size_t maximumDepth_;
    std::size_t at_ = 0;
    std::string reason_;
};

}  // namespace

const JsonValue* JsonValue::member(std::string_view name) const {
    if (kind != Kind::object) return nullptr;
    // Searches backwards, so a repeated name resolves to its last value. Cost is linear in the
    // member count.
    for (std::size_t i = names.size(); i-- > 0;) {
        if (names[i] == name && i < values.size()) return &values[i];
    }
    return nullptr;
}

std::optional<JsonValue> parseJson(std::string_view text, std::string& error, std::size_t maximumDepth) {
    return Parser(text, maximumDepth).parseDocument(error);
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string& error, std::size_t maximumBytes) {
    // The unique_ptr closes the file on every return path. Binary mode reads the bytes unchanged.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    char buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        if (got > 0) {
            // The size is checked before appending, so bytes never exceeds maximumBytes. On this
            // failure it keeps the chunks read so far.
            if (bytes.size() + got > maximumBytes) {
                error = path + " is larger than " + std::to_string(maximumBytes) + " bytes";
                return false;
            }
            bytes.append(buffer, got);
        }
        // A short read means end of file or an error, and ferror tells them apart. A file whose
        // size is an exact multiple of the buffer takes one extra read that returns zero.
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) {
                error = "cannot read " + path;
                return false;
            }
            return true;
        }
    }
}

}  // namespace voxquill::neural
