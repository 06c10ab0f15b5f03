#include "app/commands/rename_rule_reader.h"

#include <array>
#include <cmath>
#include <limits>
#include <span>

namespace korvel {

namespace {

using namespace rename;

std::string dumped(Json const& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The value as the failure texts show it: its kind, and its value for the plain kinds.
std::string describe(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean `" + dumped(value) + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + dumped(value) + "`";
    case Json::value_t::number_float:
        return "floating point `" + dumped(value) + "`";
    case Json::value_t::string:
        return "string " + dumped(value);
    case Json::value_t::array:
        return "an array";
    default:
        return "an object";
    }
}

Error failure(std::string text)
{
    return Error::other(std::move(text));
}

Error invalid_type(Json const& value, std::string_view expected)
{
    return failure("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Error in_field(std::string_view key, Error error)
{
    return failure("`" + std::string(key) + "`: " + error.message());
}

std::string listed(std::span<std::string_view const> names)
{
    std::string out;
    for (auto name : names) {
        if (!out.empty())
            out += ", ";
        out += "`" + std::string(name) + "`";
    }
    return out;
}

Error unknown_variant(std::string_view found, std::span<std::string_view const> names)
{
    return failure("unknown variant `" + std::string(found) + "`, expected one of " + listed(names));
}

Error missing_field(std::string_view key)
{
    return failure("missing field `" + std::string(key) + "`");
}

Error invalid_length(std::size_t found, std::size_t expected)
{
    return failure("invalid length " + std::to_string(found) + ", expected " + std::to_string(expected) + " elements");
}

Result<std::string> read_text(Json const& value)
{
    if (!value.is_string())
        return invalid_type(value, "a string");
    return value.get<std::string>();
}

Result<bool> read_bool(Json const& value)
{
    if (!value.is_boolean())
        return invalid_type(value, "a boolean");
    return value.get<bool>();
}

// An integer literal too large for 64 bits reaches us as a whole floating-point number beyond
// every 64-bit range; it is out of range, not a fraction.
bool is_oversized_integer(Json const& value)
{
    if (!value.is_number_float())
        return false;
    auto number = value.get<double>();
    return std::isfinite(number) && std::trunc(number) == number && std::fabs(number) >= 0x1p63;
}

template<typename Integer>
Result<Integer> read_integer(Json const& value)
{
    constexpr auto lowest = std::numeric_limits<Integer>::min();
    constexpr auto highest = std::numeric_limits<Integer>::max();
    auto range = "an integer from " + std::to_string(lowest) + " to " + std::to_string(highest);
    if (is_oversized_integer(value))
        return failure("invalid value: number `" + dumped(value) + "`, expected " + range);
    if (!value.is_number_integer())
        return invalid_type(value, range);
    bool fits = value.is_number_unsigned()
        ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(highest)
        : value.get<std::int64_t>() >= static_cast<std::int64_t>(lowest);
    if (!fits)
        return failure("invalid value: " + describe(value) + ", expected " + range);
    return value.get<Integer>();
}

constexpr std::array<std::string_view, 3> scope_names { "whole", "name", "extension" };
constexpr std::array<std::string_view, 4> case_names { "lower", "upper", "title", "sentence" };
constexpr std::array<std::string_view, 2> position_names { "start", "end" };
constexpr std::array<std::string_view, 4> kind_names { "replace", "add", "format", "case" };

std::optional<std::size_t> index_of(std::span<std::string_view const> names, std::string_view name)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return i;
    }
    return std::nullopt;
}

// A name, or an object holding only that name with the value null ({"end": null}).
template<typename Enum>
Result<Enum> read_enum(Json const& value, std::span<std::string_view const> names)
{
    std::string name;
    if (value.is_string()) {
        name = value.get<std::string>();
    } else if (value.is_object()) {
        if (value.size() != 1)
            return failure("invalid value: an object with " + std::to_string(value.size()) + " members, expected one of " + listed(names));
        auto member = value.begin();
        if (!member.value().is_null())
            return invalid_type(member.value(), "null");
        name = member.key();
    } else {
        return invalid_type(value, "one of " + listed(names));
    }
    auto index = index_of(names, name);
    if (!index)
        return unknown_variant(name, names);
    return static_cast<Enum>(*index);
}

// One field of a variant: its key, whether it must be given, and how its value is read into
// the record. The fields are listed in their declared order, which is the array form's order.
template<typename Record>
struct Field {
    std::string_view key;
    bool required;
    Result<void> (*read)(Json const&, Record&);
};

template<typename Record>
Result<void> read_field(Field<Record> const& field, Json const& value, Record& record)
{
    auto read = field.read(value, record);
    if (read.is_error())
        return in_field(field.key, read.release_error());
    return { };
}

template<typename Value, typename Record>
Result<void> assign(Result<Value> read, Value Record::*member, Record& record)
{
    if (read.is_error())
        return read.release_error();
    record.*member = read.release_value();
    return { };
}

template<typename Record>
Result<Record> read_object_fields(Json const& object, std::span<Field<Record> const> fields)
{
    Record record;
    for (auto const& field : fields) {
        auto found = object.find(field.key);
        if (found == object.end()) {
            if (field.required)
                return missing_field(field.key);
            continue;
        }
        TRY(read_field(field, *found, record));
    }
    return record;
}

// `array[0]` is the kind; the fields follow by position. Missing optional fields keep their
// defaults, and so do the ones after them.
template<typename Record>
Result<Record> read_array_fields(Json const& array, std::span<Field<Record> const> fields)
{
    auto given = array.size() - 1;
    if (given > fields.size())
        return invalid_length(given, fields.size());
    Record record;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i >= given) {
            if (fields[i].required)
                return invalid_length(given, fields.size());
            break;
        }
        TRY(read_field(fields[i], array[i + 1], record));
    }
    return record;
}

Field<Replace> const replace_fields[] = {
    { "find", true, [](Json const& v, Replace& r) { return assign(read_text(v), &Replace::find, r); } },
    { "replace", true, [](Json const& v, Replace& r) { return assign(read_text(v), &Replace::replace, r); } },
    { "regex", false, [](Json const& v, Replace& r) { return assign(read_bool(v), &Replace::regex, r); } },
    { "caseSensitive", false, [](Json const& v, Replace& r) { return assign(read_bool(v), &Replace::case_sensitive, r); } },
    { "scope", false, [](Json const& v, Replace& r) { return assign(read_enum<RenameScope>(v, scope_names), &Replace::scope, r); } },
};

Field<Add> const add_fields[] = {
    { "text", true, [](Json const& v, Add& r) { return assign(read_text(v), &Add::text, r); } },
    { "at", true, [](Json const& v, Add& r) { return assign(read_enum<AddPosition>(v, position_names), &Add::at, r); } },
};

Field<rename::Format> const format_fields[] = {
    { "pattern", true, [](Json const& v, rename::Format& r) { return assign(read_text(v), &rename::Format::pattern, r); } },
    { "start", false, [](Json const& v, rename::Format& r) { return assign(read_integer<std::int64_t>(v), &rename::Format::start, r); } },
    { "step", false, [](Json const& v, rename::Format& r) { return assign(read_integer<std::int64_t>(v), &rename::Format::step, r); } },
    { "digits", false, [](Json const& v, rename::Format& r) { return assign(read_integer<std::uint64_t>(v), &rename::Format::digits, r); } },
};

Field<rename::Case> const case_fields[] = {
    { "case", true, [](Json const& v, rename::Case& r) { return assign(read_enum<LetterCase>(v, case_names), &rename::Case::letter_case, r); } },
    { "scope", false, [](Json const& v, rename::Case& r) { return assign(read_enum<RenameScope>(v, scope_names), &rename::Case::scope, r); } },
};

template<typename Record>
Result<RenameRule> read_fields(Json const& value, std::span<Field<Record> const> fields)
{
    auto record = value.is_array() ? read_array_fields(value, fields) : read_object_fields(value, fields);
    if (record.is_error())
        return record.release_error();
    return RenameRule(record.release_value());
}

Result<RenameRule> read_variant(std::size_t kind, Json const& value)
{
    switch (kind) {
    case 0:
        return read_fields<Replace>(value, replace_fields);
    case 1:
        return read_fields<Add>(value, add_fields);
    case 2:
        return read_fields<rename::Format>(value, format_fields);
    default:
        return read_fields<rename::Case>(value, case_fields);
    }
}

Result<std::size_t> read_kind(Json const& value)
{
    if (!value.is_string())
        return invalid_type(value, "one of " + listed(kind_names));
    auto name = value.get<std::string>();
    auto index = index_of(kind_names, name);
    if (!index)
        return unknown_variant(name, kind_names);
    return *index;
}

}

Result<RenameRule> read_rename_rule(Json const& value)
{
    if (value.is_object()) {
        auto kind = value.find("kind");
        if (kind == value.end())
            return missing_field("kind");
        return read_variant(TRY(read_kind(*kind)), value);
    }
    if (value.is_array()) {
        if (value.empty())
            return missing_field("kind");
        return read_variant(TRY(read_kind(value[0])), value);
    }
    return invalid_type(value, "a rule object or array");
}

}
