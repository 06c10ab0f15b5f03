#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::shell {

using Json = nlohmann::ordered_json;

// Deeper than any real request; a page value is never deeper than this once read, so the
// recursive copies and writes of the JSON library stay a few hundred frames deep at most.
inline constexpr std::size_t page_message_depth_limit = 512;

// A key that an object of the text held more than once. `object` is the JSON pointer of that
// object ("" for the outermost one). The value keeps the key's last value, in its first place.
struct RepeatedKey {
    std::string object;
    std::string key;
};

struct PageMessage {
    std::optional<Json> value; // None when the text is no JSON or is nested too deep.
    std::string problem;       // Why there is no value.
    // The outermost object's "id", when one could be read back: a number or a string, read in
    // full before anything went wrong. Null, a boolean, an array or an object is no id the page
    // could match its call by, nor is what the reader refuses (1e400, a lone surrogate).
    std::optional<Json> id;
    std::vector<RepeatedKey> repeated;
};

// Reads one text of a page, once, without recursion and in time linear in its length. Every text
// that arrives from a page of either host goes through this. Never throws.
PageMessage parse_page_message(std::string_view text);

}
