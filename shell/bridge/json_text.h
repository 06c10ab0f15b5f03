#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace korvel::shell {

using Json = nlohmann::ordered_json;

// A JSON object that held some key more than once keeps the last value of that key, as any JSON
// reader does, and also carries this key with the array of the repeated key names. Record readers
// look for it and refuse the record; nothing else does. No real key can collide with it by
// accident: it begins with a NUL.
inline constexpr char const* duplicate_keys_marker = "\0duplicate-keys";
inline constexpr std::size_t duplicate_keys_marker_size = 15;
inline std::string duplicate_keys_key() { return std::string(duplicate_keys_marker, duplicate_keys_marker_size); }

struct ParsedJson {
    std::optional<Json> value; // None when the text is no JSON.
    std::string error;         // The reader's description when it is not.
};

// Parses one message of a page. Every text that arrives from a page goes through this, so that
// a record sent with a repeated key is refused by its reader instead of silently losing a value.
// Never throws.
ParsedJson parse_json_text(std::string_view text);

}
