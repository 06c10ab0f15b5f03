/*
 * Decodes a rename rule, given as a JSON object or array, into one of four variants.
 * read_rename_rule chooses the form and has the kind read first, then read_variant runs that
 * kind's field function. Those functions are templates, so one list of fields serves both a
 * FieldReader and an ElementReader. A reader holds on to a problem instead of throwing, which
 * means that a rule is valid only once ok() has been checked after its last field.
 */
#include "app/commands/rename_rule_reader.h"

#include <cmath>
#include <limits>

namespace korvel {

namespace {

using namespace rename;

// Both counts leave out the kind: `["add", "x"]` gives "invalid length 1, expected 2 elements".
DecodeProblem invalid_length(std::size_t found, std::size_t expected)
{
    return { "invalid length " + std::to_string(found) + ", expected " + std::to_string(expected) + " elements" };
}

std::string listed(std::initializer_list<std::string_view> names)
{
    std::string out;
    for (auto name : names) {
        // Each name adds at least its two backquotes, so `out` is empty before the first name
        // only.
        if (!out.empty())
            out += ", ";
        out += '`';
        out += name;
        out += '`';
    }
    return out;
}

// A name, or an object holding only that name with the value null ({"end": null}).
template<typename Enum>
Decoded<Enum> read_enum(Json const& value, std::initializer_list<std::string_view> names)
{
    std::string name;
    if (value.is_string()) {
        name = value.get<std::string>();
    } else if (value.is_object()) {
        if (value.size() != 1)
            return DecodeProblem { "invalid value: a map with " + std::to_string(value.size()) + " entries, expected one of " + listed(names) };
        if (!value.begin().value().is_null())
            return invalid_type(value.begin().value(), "null");
        name = value.begin().key();
    } else {
        return invalid_type(value, "one of " + listed(names));
    }
    // The position in `names` is cast to the enum, so every list must follow the declaration order
    // of its enum. Changing the order in one place alone would decode names to the wrong values
    // without any error.
    std::size_t index = 0;
    for (auto candidate : names) {
        if (candidate == name)
            return static_cast<Enum>(index);
        ++index;
    }
    return unknown_variant(name, names);
}

Decoded<RenameScope> read_scope(Json const& value) { return read_enum<RenameScope>(value, { "whole", "name", "extension" }); }
Decoded<LetterCase> read_letter_case(Json const& value) { return read_enum<LetterCase>(value, { "lower", "upper", "title", "sentence" }); }
Decoded<AddPosition> read_position(Json const& value) { return read_enum<AddPosition>(value, { "start", "end" }); }

// Declared in the order of the names in read_kind: "format" is found at index 2, which is
// Kind::Format.
enum class Kind : std::uint8_t { Replace, Add, Format, Case };

// The kind is always a plain string.
Decoded<Kind> read_kind(Json const& value)
{
    // Checked here because read_enum alone would also take `{"add": null}`.
    if (!value.is_string())
        return invalid_type(value, "a rule kind");
    return read_enum<Kind>(value, { "replace", "add", "format", "case" });
}

// JSON integers too large for 64 bits reach us as whole floating-point numbers past every 64-bit
// range: they are integers out of range, not fractions.
std::optional<DecodeProblem> oversized_integer(Json const& value, std::string_view expected)
{
    if (!value.is_number_float())
        return std::nullopt;
    auto number = value.get<double>();
    // 0x1p63 is 2 to the power of 63. A fraction such as 1.5 and a small whole number such as 2.0
    // are left to the caller's own reading, while 1e20 is reported as an integer out of range.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) < 0x1p63)
        return std::nullopt;
    return DecodeProblem { "invalid value: integer `" + value.dump() + "`, expected " + std::string(expected) };
}

Decoded<std::uint64_t> read_count(Json const& value)
{
    if (auto problem = oversized_integer(value, "u64"))
        return *problem;
    return read_u64(value);
}

Decoded<std::int64_t> read_i64(Json const& value)
{
    if (auto problem = oversized_integer(value, "i64"))
        return *problem;
    // This test must come before the signed one, which is true for unsigned numbers too. Comparing
    // first keeps the conversion from overflowing: 9223372036854775807 passes and
    // 9223372036854775808 is refused.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return DecodeProblem { "invalid value: integer `" + value.dump() + "`, expected i64" };
        return value.get<std::int64_t>();
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return invalid_type(value, "i64");
}

// Reads a variant's fields from the elements after the kind, in their declared order. When the
// elements end before an optional field, it and every later field keep their defaults.
class ElementReader {
public:
    // The array must hold at least the kind, since taking 1 from a size of 0 would wrap round;
    // read_array_form refuses an empty one beforehand. Only a reference is kept, so the array must
    // outlive the reader.
    ElementReader(Json const& array, std::size_t field_count)
        : m_array(array), m_given(array.size() - 1), m_field_count(field_count) { }

    bool ok() const { return !m_problem.has_value(); }
    // May be called only when ok() is false, as it dereferences the stored problem.
    DecodeProblem problem() const { return *m_problem; }

    // Reads a required field: having no element left for it is a problem, and a default T is
    // returned so that the field function can run on. The name goes unused because position alone
    // decides here.
    template<typename T>
    T field(std::string_view, Decoded<T> (*read)(Json const&))
    {
        if (ok() && m_next >= m_given)
            m_problem = invalid_length(m_given, m_field_count);
        return take(read, T { });
    }

    // Reads an optional field, which takes up an element whenever one is left. `["format", "x",
    // 5]` therefore sets start to 5 and leaves step at 1 and digits at 0; step cannot be given
    // without start.
    template<typename T>
    T field_or(std::string_view, Decoded<T> (*read)(Json const&), T fallback)
    {
        return take(read, std::move(fallback));
    }

    // Elements past the last field are refused once the fields are read.
    void finish()
    {
        // `["case", "lower", "name", 1]` has 3 elements after the kind where 2 fit, and is
        // refused. A problem found earlier is kept.
        if (ok() && m_given > m_field_count)
            m_problem = invalid_length(m_given, m_field_count);
    }

private:
    template<typename T>
    T take(Decoded<T> (*read)(Json const&), T fallback)
    {
        // After a problem nothing more is read, so the first one is the one reported.
        if (!ok() || m_next >= m_given)
            return fallback;
        // m_next counts the elements read so far. Raised first, it is also the index of the next
        // one, because index 0 holds the kind.
        auto decoded = read(m_array[++m_next]);
        if (!decoded.is_problem())
            return decoded.release_value();
        m_problem = decoded.problem();
        return fallback;
    }

    Json const& m_array;
    std::size_t m_given;
    std::size_t m_field_count;
    std::size_t m_next { 0 };
    std::optional<DecodeProblem> m_problem;
};

// The fields of each variant, in the order of the array form. `Fields` is a FieldReader for the
// object form or an ElementReader for the array form.
template<typename Fields>
Replace read_replace(Fields& fields)
{
    Replace rule;
    rule.find = fields.field("find", read_text);
    rule.replace = fields.field("replace", read_text);
    rule.regex = fields.field_or("regex", read_bool, false);
    rule.case_sensitive = fields.field_or("caseSensitive", read_bool, false);
    rule.scope = fields.field_or("scope", read_scope, RenameScope::Whole);
    return rule;
}

template<typename Fields>
Add read_add(Fields& fields)
{
    Add rule;
    rule.text = fields.field("text", read_text);
    rule.at = fields.field("at", read_position);
    return rule;
}

template<typename Fields>
rename::Format read_format(Fields& fields)
{
    rename::Format rule;
    rule.pattern = fields.field("pattern", read_text);
    // start and step may be negative, while digits is read as unsigned.
    rule.start = fields.field_or("start", read_i64, std::int64_t { 1 });
    rule.step = fields.field_or("step", read_i64, std::int64_t { 1 });
    rule.digits = fields.field_or("digits", read_count, std::uint64_t { 0 });
    return rule;
}

template<typename Fields>
rename::Case read_case(Fields& fields)
{
    rename::Case rule;
    rule.letter_case = fields.field("case", read_letter_case);
    rule.scope = fields.field_or("scope", read_scope, RenameScope::Whole);
    return rule;
}

// Gives the number of fields, optional ones included, that the kind's read function asks for, and
// has to change along with it. Too low a number makes finish() refuse a full array, and too high a
// number lets surplus elements through.
std::size_t field_count(Kind kind)
{
    switch (kind) {
    case Kind::Replace:
        return 5;
    case Kind::Add:
        return 2;
    case Kind::Format:
        return 4;
    case Kind::Case:
        return 2;
    }
    return 0;
}

template<typename Fields>
RenameRule read_variant(Kind kind, Fields& fields)
{
    switch (kind) {
    case Kind::Replace:
        return read_replace(fields);
    case Kind::Add:
        return read_add(fields);
    case Kind::Format:
        return read_format(fields);
    case Kind::Case:
        return read_case(fields);
    }
    // Not reached for a kind from read_kind, which yields only the four values handled above.
    return read_case(fields);
}

Decoded<RenameRule> read_array_form(Json const& array)
{
    // Has to come first: both `array[0]` and the ElementReader need an element to be there.
    if (array.empty())
        return DecodeProblem { "missing field `kind`" };
    auto kind = read_kind(array[0]);
    if (kind.is_problem())
        return kind.problem();
    auto which = kind.release_value();
    ElementReader fields(array, field_count(which));
    auto rule = read_variant(which, fields);
    // Called before ok() is asked, so that surplus elements are caught by the same check.
    fields.finish();
    if (!fields.ok())
        return fields.problem();
    return rule;
}

}

Decoded<RenameRule> read_rename_rule(Json const& value)
{
    if (value.is_array())
        return read_array_form(value);
    FieldReader fields(value, "a rename rule");
    auto kind = fields.field("kind", read_kind);
    // The kind decides which fields are read next, so a problem with it ends the reading here.
    if (!fields.ok())
        return fields.problem();
    auto rule = read_variant(kind, fields);
    if (!fields.ok())
        return fields.problem();
    return rule;
}

}
