#include "shell/bridge/json_text.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace korvel::shell {

namespace {

struct OpenObject {
    std::unordered_set<std::string> keys;
    std::vector<std::string> repeated;
};

// Tracks the keys of each object being read. nlohmann's reader overwrites a repeated key in
// place, so the repetition can only be seen while the text is read.
class DuplicateTracker {
public:
    bool on_event(nlohmann::detail::parse_event_t event, Json& parsed)
    {
        using Event = nlohmann::detail::parse_event_t;
        switch (event) {
        case Event::object_start:
            m_open.emplace_back();
            break;
        case Event::key:
            note_key(parsed.get_ref<std::string const&>());
            break;
        case Event::object_end:
            close_object(parsed);
            break;
        default:
            break;
        }
        return true;
    }

private:
    void note_key(std::string const& key)
    {
        if (m_open.empty())
            return;
        auto& object = m_open.back();
        if (object.keys.insert(key).second)
            return;
        if (std::find(object.repeated.begin(), object.repeated.end(), key) == object.repeated.end())
            object.repeated.push_back(key);
    }

    void close_object(Json& parsed)
    {
        if (m_open.empty())
            return;
        auto repeated = std::move(m_open.back().repeated);
        m_open.pop_back();
        if (repeated.empty() || !parsed.is_object())
            return;
        parsed[duplicate_keys_key()] = Json(repeated);
    }

    std::vector<OpenObject> m_open;
};

}

ParsedJson parse_json_text(std::string_view text)
{
    DuplicateTracker tracker;
    Json::parser_callback_t callback = [&tracker](int, nlohmann::detail::parse_event_t event, Json& parsed) {
        return tracker.on_event(event, parsed);
    };
    try {
        return { Json::parse(text.begin(), text.end(), callback), { } };
    } catch (Json::exception const& exception) {
        return { std::nullopt, exception.what() };
    }
}

}
