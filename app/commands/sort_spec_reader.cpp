/*
 * Decodes a sort argument from JSON into a SortSpec, by position from an array or by key through a
 * FieldReader. Both roads read the key with sort_key_from_json and the two flags with read_bool,
 * and a problem in one of the three is returned in place of the spec.
 */
#include "app/commands/sort_spec_reader.h"

namespace korvel {

namespace {

Decoded<SortKey> sort_key_named(std::string const& name)
{
    if (auto key = read_sort_key(name))
        return *key;
    return DecodeProblem { unknown_sort_key_text(name) };
}

Decoded<SortSpec> sort_spec_from_array(Json const& value)
{
    // Any other length is refused before value[0] to value[2] are read, so the indexes below stay
    // in range.
    if (value.size() != sort_spec_fields.size())
        return DecodeProblem { sort_spec_length_text(value.size()) };
    auto key = sort_key_from_json(value[0]);
    if (key.is_problem())
        return key.problem();
    auto descending = read_bool(value[1]);
    if (descending.is_problem())
        return descending.problem();
    auto folders_first = read_bool(value[2]);
    if (folders_first.is_problem())
        return folders_first.problem();
    return SortSpec { key.release_value(), descending.release_value(), folders_first.release_value() };
}

}

Decoded<SortKey> sort_key_from_json(Json const& value)
{
    if (value.is_string())
        return sort_key_named(value.get_ref<std::string const&>());
    // A unit variant may also come as {"name": null}.
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null())
        return sort_key_named(value.begin().key());
    return invalid_type(value, "enum SortKey");
}

Decoded<SortSpec> sort_spec_from_json(Json const& value)
{
    if (value.is_array())
        return sort_spec_from_array(value);
    FieldReader fields(value, "struct SortSpec");
    SortSpec spec;
    spec.key = fields.field(sort_spec_fields[0], sort_key_from_json);
    spec.descending = fields.field(sort_spec_fields[1], read_bool);
    spec.folders_first = fields.field(sort_spec_fields[2], read_bool);
    // The three reads above run without a check between them, so ok() must be asked before spec is
    // handed out.
    if (!fields.ok())
        return fields.problem();
    return spec;
}

}
