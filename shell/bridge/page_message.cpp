#include "shell/bridge/page_message.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace korvel::shell {

namespace {

// Escapes one token of a JSON pointer.
std::string pointer_token(std::string_view text)
{
    std::string token;
    token.reserve(text.size());
    for (char c : text) {
        if (c == '~')
            token += "~0";
        else if (c == '/')
            token += "~1";
        else
            token.push_back(c);
    }
    return token;
}

// Builds the value from the reader's events with a stack of its own. The library's own builder
// inserts members into the object as they come, and an ordered object copies its members, whole
// and recursively, each time it grows; here members wait in a plain vector and the object is made
// once, at its end, with room for all of them.
class MessageBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return value(Json(nullptr)); }
    bool boolean(bool given) { return value(Json(given)); }
    bool number_integer(number_integer_t given) { return value(Json(given), true); }
    bool number_unsigned(number_unsigned_t given) { return value(Json(given), true); }
    bool number_float(number_float_t given, string_t const&) { return value(Json(given), true); }
    bool string(string_t& given) { return value(Json(std::move(given)), true); }
    bool binary(binary_t& given) { return value(Json::binary(std::move(given))); }

    bool start_object(std::size_t) { return start(true); }
    bool start_array(std::size_t) { return start(false); }

    bool key(string_t& given)
    {
        if (m_skipped == 0)
            m_frames.back().key = std::move(given);
        return true;
    }

    bool end_object() { return end(); }
    bool end_array() { return end(); }

    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const& error)
    {
        m_problem = error.what();
        return false;
    }

    PageMessage finish(bool parsed)
    {
        PageMessage message;
        message.id = std::move(m_id);
        message.repeated = std::move(m_repeated);
        if (!parsed)
            message.problem = m_problem.empty() ? "The message is no JSON" : m_problem;
        else if (m_too_deep)
            message.problem = "The message is nested deeper than " + std::to_string(page_message_depth_limit) + " levels";
        else
            message.value = std::move(m_root);
        return message;
    }

private:
    struct Frame {
        bool object { false };
        std::string key;
        std::vector<std::pair<std::string, Json>> members;
        std::unordered_map<std::string, std::size_t> places; // Key to its place in members.
        std::vector<Json> items;
    };

    // The outermost object's "id" is read as soon as its value is complete, so that a text that
    // breaks later can still be answered.
    void note_id(Json const* given)
    {
        if (m_id_seen || m_frames.size() != 1 || !m_frames[0].object || m_frames[0].key != "id")
            return;
        m_id_seen = true;
        if (given)
            m_id = *given;
    }

    bool value(Json given, bool may_be_id = false)
    {
        if (m_skipped > 0)
            return true;
        note_id(may_be_id ? &given : nullptr);
        attach(std::move(given));
        return true;
    }

    bool start(bool object)
    {
        if (m_skipped > 0 || m_frames.size() >= page_message_depth_limit) {
            // Too deep: read on to the end of the text without keeping anything, so that an id
            // written after the deep part is still found.
            m_too_deep = true;
            ++m_skipped;
            return true;
        }
        note_id(nullptr);
        m_frames.emplace_back();
        m_frames.back().object = object;
        return true;
    }

    bool end()
    {
        if (m_skipped > 0) {
            --m_skipped;
            return true;
        }
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        Json made;
        if (frame.object) {
            made = Json::object();
            auto& members = made.get_ref<Json::object_t&>();
            members.reserve(frame.members.size());
            for (auto& [key, member] : frame.members)
                members.emplace_back(std::move(key), std::move(member));
        } else {
            made = Json::array();
            made.get_ref<Json::array_t&>() = std::move(frame.items);
        }
        attach(std::move(made));
        return true;
    }

    void attach(Json given)
    {
        if (m_frames.empty()) {
            m_root = std::move(given);
            return;
        }
        auto& frame = m_frames.back();
        if (!frame.object) {
            frame.items.push_back(std::move(given));
            return;
        }
        auto [place, fresh] = frame.places.try_emplace(frame.key, frame.members.size());
        if (fresh) {
            frame.members.emplace_back(frame.key, std::move(given));
            return;
        }
        frame.members[place->second].second = std::move(given);
        note_repeated(frame.key);
    }

    void note_repeated(std::string const& key)
    {
        std::string object;
        for (std::size_t i = 0; i + 1 < m_frames.size(); ++i) {
            auto const& outer = m_frames[i];
            object += '/';
            object += outer.object ? pointer_token(outer.key) : std::to_string(outer.items.size());
        }
        if (!m_noted.insert(object + std::string(1, '\0') + key).second)
            return;
        m_repeated.push_back({ std::move(object), key });
    }

    std::vector<Frame> m_frames;
    Json m_root;
    std::size_t m_skipped { 0 };
    bool m_too_deep { false };
    bool m_id_seen { false };
    std::optional<Json> m_id;
    std::vector<RepeatedKey> m_repeated;
    std::unordered_set<std::string> m_noted;
    std::string m_problem;
};

}

PageMessage parse_page_message(std::string_view text)
{
    MessageBuilder builder;
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (std::exception const& error) {
        // Only a failure to allocate can get here.
        PageMessage failed = builder.finish(false);
        failed.problem = error.what();
        return failed;
    }
    return builder.finish(parsed);
}

}
