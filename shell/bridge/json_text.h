#pragma once

#include "shell/bridge/page_message.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::shell {

using Json = nlohmann::ordered_json;

// The argument readers' private note of repeated keys: an object that held some key more than
// once carries this key with the array of the repeated key names. Only a reader's own copy of its
// arguments is marked (mark_repeated_keys); values passed on, such as event payloads, never are.
// No real key can collide with it by accident: it begins with a NUL.
inline constexpr char const* duplicate_keys_marker = "\0duplicate-keys";
inline constexpr std::size_t duplicate_keys_marker_size = 15;
inline std::string duplicate_keys_key() { return std::string(duplicate_keys_marker, duplicate_keys_marker_size); }

struct ParsedJson {
    std::optional<Json> value; // None when the text is no JSON.
    std::string error;         // The reader's description when it is not.
};

// Marks each object of `value` that `repeated` names (pointers relative to `value`).
void mark_repeated_keys(Json& value, std::vector<RepeatedKey> const& repeated);

// Parses a text as parse_page_message does and marks its repeated keys: a value for the argument
// readers, which refuse a repeated key. Never throws.
ParsedJson parse_json_text(std::string_view text);

}
