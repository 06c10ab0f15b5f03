/*
 * Builds the JSON objects for entries, path segments, text previews, details and resolved
 * locations. Each function takes its struct by value and moves the texts through into_utf8 into an
 * ObjectBuilder, whose chained add calls set the order of the keys. An absent optional value
 * becomes null, so the set of keys is the same for every object of a type.
 */
#include "app/commands/serialize.h"

#include "core/util/utf8.h"

namespace korvel {

namespace {

// Builds objects by appending to the key list directly: the keys are known to be distinct, so
// the look-up that operator[] makes for each key is not needed. Listings hold many entries.
class ObjectBuilder {
public:
    // `fields` only reserves room for that many keys; a wrong number costs memory or a
    // reallocation but does not change the result.
    explicit ObjectBuilder(std::size_t fields)
        : m_json(Json::object())
    {
        m_json.get_ref<Json::object_t&>().reserve(fields);
    }

    // Appends without looking for the key, so adding the same key twice would leave two members of
    // that name.
    ObjectBuilder& add(char const* key, Json value)
    {
        m_json.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
        return *this;
    }

    // Moves the object out, so this must be the last call on the builder.
    Json take() { return std::move(m_json); }

private:
    Json m_json;
};

Json text(std::string value)
{
    return Json(into_utf8(std::move(value)));
}

// For values that need no UTF-8 repair; optional strings go through optional_text instead.
template<typename T>
Json optional_value(std::optional<T> value)
{
    if (!value)
        return Json(nullptr);
    return Json(std::move(*value));
}

Json optional_text(std::optional<std::string> value)
{
    if (!value)
        return Json(nullptr);
    return text(std::move(*value));
}

}

Json entry_to_json(Entry entry)
{
    return ObjectBuilder(10)
        .add("name", text(std::move(entry.name)))
        .add("path", text(std::move(entry.path)))
        .add("kind", Json(std::string(entry_kind_name(entry.kind))))
        .add("size", Json(entry.size))
        .add("modified", optional_value(entry.modified))
        .add("created", optional_value(entry.created))
        .add("hidden", Json(entry.hidden))
        .add("symlink", Json(entry.symlink))
        .add("readonly", Json(entry.readonly))
        .add("extension", text(std::move(entry.extension)))
        .take();
}

Json segment_to_json(Segment segment)
{
    return ObjectBuilder(2).add("name", text(std::move(segment.name))).add("path", text(std::move(segment.path))).take();
}

Json text_preview_to_json(TextPreview preview)
{
    return ObjectBuilder(3)
        .add("text", text(std::move(preview.text)))
        .add("binary", Json(preview.binary))
        .add("truncated", Json(preview.truncated))
        .take();
}

Json details_to_json(Details details)
{
    return ObjectBuilder(8)
        .add("permissions", text(std::move(details.permissions)))
        .add("mode", text(std::move(details.mode)))
        .add("owner", text(std::move(details.owner)))
        .add("group", text(std::move(details.group)))
        .add("accessed", optional_value(details.accessed))
        .add("linkTarget", optional_text(std::move(details.link_target)))
        .add("items", optional_value(details.items))
        .add("hiddenItems", optional_value(details.hidden_items))
        .take();
}

Json resolved_to_json(Resolved resolved)
{
    return ObjectBuilder(2)
        .add("dir", text(std::move(resolved.dir)))
        .add("select", optional_text(std::move(resolved.select)))
        .take();
}

}
