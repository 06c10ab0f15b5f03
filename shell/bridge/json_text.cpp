/*
 * Turns text into a value for the argument readers: parse_page_message reads it and lists its
 * repeated keys, then mark_repeated_keys notes those keys inside the objects that held them.
 */
#include "shell/bridge/json_text.h"

#include <algorithm>

namespace korvel::shell {

void mark_repeated_keys(Json& value, std::vector<RepeatedKey> const& repeated)
{
    for (auto const& [object, key] : repeated) {
        try {
            Json::json_pointer pointer(object);
            if (!value.contains(pointer))
                continue;
            auto& found = value.at(pointer);
            // A later value may have replaced the object: {"a":{"b":1,"b":2},"a":3} reports /a,
            // which now holds 3.
            if (!found.is_object())
                continue;
            // operator[] adds a missing marker as null, which the next step turns into an empty
            // array. {"a":1,"a":2} ends as a = 2 with the marker ["a"].
            auto& marker = found[duplicate_keys_key()];
            if (!marker.is_array())
                marker = Json::array();
            if (std::find(marker.begin(), marker.end(), Json(key)) == marker.end())
                marker.push_back(key);
        } catch (Json::exception const&) {
            // A pointer that names nothing in this value marks nothing.
        }
    }
}

ParsedJson parse_json_text(std::string_view text)
{
    auto message = parse_page_message(text);
    if (!message.value)
        return { std::nullopt, std::move(message.problem) };
    mark_repeated_keys(*message.value, message.repeated);
    return { std::move(message.value), {} };
}

}
