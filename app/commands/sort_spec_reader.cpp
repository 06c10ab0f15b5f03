#include "app/commands/sort_spec_reader.h"

#include <array>
#include <string_view>

namespace korvel {

namespace {

constexpr std::array<std::string_view, 4> key_names = { "name", "size", "modified", "kind" };

std::optional<SortKey> sort_key_named(std::string_view name)
{
    for (std::size_t i = 0; i < key_names.size(); ++i) {
        if (key_names[i] == name)
            return static_cast<SortKey>(i);
    }
    return std::nullopt;
}

DecodeProblem unknown_key(std::string const& name)
{
    return unknown_variant(name, { "name", "size", "modified", "kind" });
}

Decoded<SortSpec> read_sort_spec_array(Json const& value)
{
    if (value.size() != 3)
        return DecodeProblem { "invalid length " + std::to_string(value.size()) + ", expected struct SortSpec with 3 elements" };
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
    if (value.is_string()) {
        auto const& name = value.get_ref<std::string const&>();
        if (auto key = sort_key_named(name))
            return *key;
        return unknown_key(name);
    }
    // A unit variant may also come as {"name": null}.
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        auto const& name = value.begin().key();
        if (auto key = sort_key_named(name))
            return *key;
        return unknown_key(name);
    }
    return invalid_type(value, "enum SortKey");
}

Decoded<SortSpec> sort_spec_from_json(Json const& value)
{
    if (value.is_array())
        return read_sort_spec_array(value);
    FieldReader fields(value, "struct SortSpec");
    SortSpec spec;
    spec.key = fields.field("key", sort_key_from_json);
    spec.descending = fields.field("descending", read_bool);
    spec.folders_first = fields.field("foldersFirst", read_bool);
    if (!fields.ok())
        return fields.problem();
    return spec;
}

}
