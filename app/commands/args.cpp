/*
 * Turns the JSON arguments of a request into typed values, or into the one refusal that answers
 * it. ArgReader finds a value by key, hands it to a reader such as read_text, and gets back a
 * Decoded that holds either the value or the problem. The first failure is kept in m_refusal, and
 * from then on lookups find nothing and the location checks return early. Locations take a further
 * step through check_absolute and check_location, which may rewrite the text. FieldReader works
 * the same way inside one record, and its problem can come back through a record reader to become
 * the request's refusal.
 */
#include "app/commands/args.h"

#include "core/util/path.h"
#include "core/util/shown_path.h"
#include "core/util/utf8.h"

#include "shell/bridge/json_text.h"

#include <algorithm>
#include <limits>

namespace korvel {

namespace {

// Compares at full 64-bit width before narrowing, so a number too large is refused and not
// wrapped. For u16, 65535 passes and 65536 gives "invalid value: integer `65536`, expected u16". A
// number of the wrong range is an "invalid value", while 1.5 or a string falls through to "invalid
// type".
template<typename T>
Decoded<T> read_unsigned(Json const& value, std::string_view width)
{
    // nlohmann keeps how the number was written: whole non-negative numbers are "unsigned",
    // negative ones "integer", anything with a fraction or an exponent "float".
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= std::numeric_limits<T>::max())
            return static_cast<T>(number);
        return DecodeProblem { "invalid value: integer `" + value.dump() + "`, expected " + std::string(width) };
    }
    // nlohmann also answers true here for unsigned numbers, but those have already returned above.
    // What is left is stored as signed: negative numbers from a text, or any signed value set from
    // code.
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        // The sign has to be tested before the cast: -1 would become 18446744073709551615, which
        // fits a u64.
        if (number >= 0 && static_cast<std::uint64_t>(number) <= std::numeric_limits<T>::max())
            return static_cast<T>(number);
        return DecodeProblem { "invalid value: integer `" + value.dump() + "`, expected " + std::string(width) };
    }
    return invalid_type(value, width);
}

// Repeats cannot be seen in the parsed object itself, so they are looked up in a list of key names
// stored in it under a key of its own. An object without that list, or with something other than
// an array there, counts as having no repeats.
bool is_repeated_key(Json const& object, std::string_view key)
{
    auto marker = object.find(shell::duplicate_keys_key());
    if (marker == object.end() || !marker->is_array())
        return false;
    return std::any_of(marker->begin(), marker->end(),
        [&](Json const& repeated) { return repeated.is_string() && repeated.get_ref<std::string const&>() == key; });
}

}

// Scalars are shown with their value and strings keep their JSON quotes and escapes, but arrays
// and objects are named by kind alone, which keeps the message short however large they are.
std::string describe_json_value(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        return "string " + value.dump();
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

DecodeProblem invalid_type(Json const& value, std::string_view expected)
{
    return { "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected) };
}

DecodeProblem unknown_variant(std::string_view name, std::initializer_list<std::string_view> variants)
{
    std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
    bool first = true;
    for (auto variant : variants) {
        if (!first)
            text += ", ";
        first = false;
        text += '`';
        text += variant;
        text += '`';
    }
    return { std::move(text) };
}

Decoded<std::string> read_text(Json const& value)
{
    if (!value.is_string())
        return invalid_type(value, "a string");
    return value.get<std::string>();
}

Decoded<bool> read_bool(Json const& value)
{
    if (!value.is_boolean())
        return invalid_type(value, "a boolean");
    return value.get<bool>();
}

Decoded<std::uint16_t> read_u16(Json const& value) { return read_unsigned<std::uint16_t>(value, "u16"); }
Decoded<std::uint32_t> read_u32(Json const& value) { return read_unsigned<std::uint32_t>(value, "u32"); }
Decoded<std::uint64_t> read_u64(Json const& value) { return read_unsigned<std::uint64_t>(value, "u64"); }

// One item that is no string refuses the whole list, and the problem describes that item: ["a", 5]
// gives "invalid type: integer `5`, expected a string". An empty array is a valid empty list.
Decoded<std::vector<std::string>> read_texts(Json const& value)
{
    if (!value.is_array())
        return invalid_type(value, "a sequence");
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (auto const& item : value) {
        if (!item.is_string())
            return invalid_type(item, "a string");
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

Decoded<std::vector<std::pair<std::string, std::string>>> read_text_pairs(Json const& value)
{
    if (!value.is_array())
        return invalid_type(value, "a sequence");
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(value.size());
    for (auto const& item : value) {
        if (!item.is_array())
            return invalid_type(item, "a tuple of size 2");
        // The length is settled before item[0] and item[1] are read below; indexing a const array
        // past its end is undefined in nlohmann.
        if (item.size() != 2)
            return DecodeProblem { "invalid length " + std::to_string(item.size()) + ", expected a tuple of size 2" };
        for (auto const& text : item) {
            if (!text.is_string())
                return invalid_type(text, "a string");
        }
        pairs.emplace_back(item[0].get<std::string>(), item[1].get<std::string>());
    }
    return pairs;
}

std::optional<CommandError> refuse_relative_location(std::string_view location)
{
    if (is_remote(location) || location.starts_with('/'))
        return std::nullopt;
    return command_error_other("The location \u201c" + std::string(location) + "\u201d is not absolute.");
}

// Hands the text back even when it refuses it, so the caller has to look at ok() before using the
// result. An earlier refusal is left in place.
std::string ArgReader::refused_if_nul(std::string text)
{
    if (!ok())
        return text;
    if (has_nul(text)) {
        auto refused = command_error_other(lossy_utf8(text) + ": file name contained an unexpected NUL byte");
        // Braced initializers run from left to right, so the message is copied before the error
        // that owns it is moved.
        m_refusal = Refusal { refused.message, std::move(refused) };
    }
    return text;
}

std::optional<std::string> ArgReader::optional_place(std::string_view key)
{
    auto found = optional_text(key);
    if (found)
        *found = refused_if_nul(std::move(*found));
    return found;
}

std::optional<std::string> ArgReader::optional_location(std::string_view key)
{
    auto found = optional_text(key);
    if (found)
        check_location(*found);
    return found;
}

std::vector<std::pair<std::string, std::string>> ArgReader::location_pairs(std::string_view key)
{
    auto pairs = text_pairs(key);
    for (auto& pair : pairs)
        check_location(pair.first);
    return pairs;
}

// Tests for NUL first, and for server locations too, since refuse_relative_location would let "/a"
// followed by a NUL pass as absolute.
void ArgReader::check_absolute(std::string const& location)
{
    if (!ok())
        return;
    if (has_nul(location)) {
        (void)refused_if_nul(location);
        return;
    }
    if (auto refused = refuse_relative_location(location))
        m_refusal = Refusal { refused->message, std::move(refused) };
}

// Rewrites the location in place. A server location is only checked for NUL and stays as it was
// shown; a local one is replaced by its real path.
void ArgReader::check_location(std::string& location)
{
    check_absolute(location);
    if (!ok() || is_remote(location))
        return;
    // Moved through: thousands of sources are checked without a copy of each.
    auto real = real_path_of_shown(std::move(location));
    // On failure the location has already been moved from, so its content must not be used once
    // ok() is false.
    if (real.is_error()) {
        auto refused = command_error_other(real.error().message());
        m_refusal = Refusal { refused.message, std::move(refused) };
        return;
    }
    location = real.release_value();
}

// After the first refusal the remaining items fall straight through check_location, with no
// further lookups.
void ArgReader::check_locations(std::vector<std::string>& locations)
{
    for (auto& location : locations)
        check_location(location);
}

// Only an object whose "__channel" is an unsigned number reaches the app. {"__channel": 3} opens
// channel 3 of the window, while {"__channel": "3"} is refused as "invalid type: map, expected a
// channel".
shell::Channel ArgReader::channel(std::string_view key, shell::AppHandle& app, std::string const& window)
{
    auto const* found = find(key);
    if (!found)
        return { };
    if (found->is_object()) {
        auto id = found->find("__channel");
        if (id != found->end() && id->is_number_unsigned())
            return app.channel(window, id->get<std::uint64_t>());
    }
    refuse(invalid_args_text(key, m_command, invalid_type(*found, "a channel").text));
    return { };
}

// A null under the key and a missing key both answer null; only the missing one also leaves a
// refusal.
Json ArgReader::value(std::string_view key)
{
    auto const* found = find(key);
    return found ? *found : Json();
}

Json const* ArgReader::find(std::string_view key)
{
    if (!ok())
        return nullptr;
    auto const* found = find_optional(key);
    // find_optional may just have refused a repeated key. That reason stands, because refuse keeps
    // the first one.
    if (!found)
        refuse(invalid_args_text(key, m_command, missing_key_text(m_command, key)));
    return found;
}

ArgReader::ArgReader(std::string command, Json args, std::vector<shell::RepeatedKey> const& repeated)
    : m_command(std::move(command))
    , m_args(std::move(args))
{
    // The marks go into the arguments themselves because FieldReader is given only a JSON value
    // and has no other way to learn of repeats.
    shell::mark_repeated_keys(m_args, repeated);
}

Json const* ArgReader::find_optional(std::string_view key)
{
    // Arguments that are no object hold no keys: a required one is then refused as missing, an
    // optional one is none.
    if (!ok() || !m_args.is_object())
        return nullptr;
    // A key given twice is refused as a record refuses its fields given twice.
    if (is_repeated_key(m_args, key)) {
        refuse(invalid_args_text(key, m_command, "duplicate field `" + std::string(key) + "`"));
        return nullptr;
    }
    auto found = m_args.find(key);
    return found == m_args.end() ? nullptr : &*found;
}

void ArgReader::refuse(std::string text)
{
    if (ok())
        m_refusal = Refusal { std::move(text) };
}

// Keeps a reference to the value, which must outlive the reader. With a problem set here, find
// returns before it touches a value of the wrong type.
FieldReader::FieldReader(Json const& value, std::string_view expected)
    : m_value(value)
{
    if (!value.is_object())
        m_problem = invalid_type(value, expected);
}

FieldReader::FieldReader(Json const& value, std::string_view expected, FieldPositions positions)
    : m_value(value)
    , m_by_position(value.is_array())
{
    if (!value.is_object() && !value.is_array()) {
        m_problem = invalid_type(value, expected);
        return;
    }
    if (!m_by_position)
        return;
    auto length = "invalid length " + std::to_string(value.size()) + ", expected ";
    // This case comes first because the general length check below would also match. With least 1
    // and fields 2, three elements end here if extra_as_fewer is set; an empty array always goes
    // to the check below.
    if (value.size() > positions.fields && positions.extra_as_fewer)
        m_problem = DecodeProblem { length + "fewer elements in array" };
    else if (value.size() < positions.least || value.size() > positions.fields)
        m_problem = DecodeProblem { length + std::string(expected) + " with " + std::to_string(positions.fields) + " elements" };
}

Json const* FieldReader::find(std::string_view key)
{
    if (!ok())
        return nullptr;
    if (m_by_position) {
        // The key plays no part for an array: each call takes the next position, even past the
        // end. Fields must therefore be read in the record's order, each exactly once. In an array
        // of one element the second read finds nothing, and field_or gives its fallback.
        auto index = m_next++;
        return index < m_value.size() ? &m_value[index] : nullptr;
    }
    if (is_repeated_key(m_value, key)) {
        m_problem = DecodeProblem { "duplicate field `" + std::string(key) + "`" };
        return nullptr;
    }
    auto found = m_value.find(key);
    return found == m_value.end() ? nullptr : &*found;
}

}
