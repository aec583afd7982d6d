/*
 * Reads a model folder's config.json, at most 16 MiB, parses it as JSON and fills a ModelConfig
 * from three lists of token ids. readIds checks that each list is present and is a list, and that
 * every element is in range. loadModelConfig builds the lists in a local value and moves it into
 * the caller's only after all three are read, so a failure leaves `config` as it was.
 */
#include "platform/neural/model_config.h"

#include "platform/neural/json_reader.h"

#include <limits>
#include <utility>

namespace voxquill::neural {

namespace {

// Stops at the first missing member, non-list or element that is not an integer from 0 to
// TokenId's maximum; `ids` may then hold the elements read before it.
bool readIds(const JsonValue& root, const char* name, std::vector<TokenId>& ids, std::string& error) {
    const JsonValue* member = root.member(name);
    if (!member) {
        error = std::string("config.json has no \"") + name + "\"";
        return false;
    }
    if (member->kind != JsonValue::Kind::array) {
        error = std::string("config.json's \"") + name + "\" is not a list";
        return false;
    }
    ids.clear();
    ids.reserve(member->items.size());
    for (const JsonValue& item : member->items) {
        if (item.kind != JsonValue::Kind::number || !item.integer || *item.integer < 0 ||
            *item.integer > std::numeric_limits<TokenId>::max()) {
            error = std::string("config.json's \"") + name + "\" holds something that is not a token id";
            return false;
        }
        ids.push_back(static_cast<TokenId>(*item.integer));
    }
    return true;
}

}  // namespace

bool loadModelConfig(const std::string& folder, ModelConfig& config, std::string& error) {
    const std::string path = folder + "/config.json";
    std::string bytes;
    // The cap is 16 << 20 bytes, that is 16 MiB.
    if (!readWholeFile(path, bytes, error, std::size_t{16} << 20)) return false;
    std::string reason;
    const auto root = parseJson(bytes, reason);
    if (!root) {
        error = path + " is not JSON: " + reason;
        return false;
    }
    if (root->kind != JsonValue::Kind::object) {
        error = path + " is not a JSON object";
        return false;
    }
    ModelConfig read;
    if (!readIds(*root, "suppress_ids", read.suppressed, error) ||
        !readIds(*root, "suppress_ids_begin", read.suppressedFirst, error) ||
        !readIds(*root, "lang_ids", read.languages, error)) {
        // `error` already holds readIds' message; the full path is put in front of it.
        error = path + ": " + error;
        return false;
    }
    config = std::move(read);
    return true;
}

}  // namespace voxquill::neural
