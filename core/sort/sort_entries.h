#pragma once

#include "core/entry/entry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The order is the key's number.
enum class SortKey : std::uint8_t {
    Name,     // The name, in natural order.
    Size,     // The size in bytes.
    Modified, // The modification time; none before any time.
    Kind,     // The extension, in natural order.
};

struct SortSpec {
    SortKey key { SortKey::Name };
    bool descending { false };
    bool folders_first { false };

    bool operator==(SortSpec const&) const = default;
};

// Sorts stably: folders (kind dir only) first when asked, whatever the direction; then the key,
// then the names in natural order, both reversed when descending. Equal entries keep their order.
void sort_entries(std::vector<Entry>& entries, SortSpec const& spec);

// What the command layer needs to read a SortSpec from its JSON forms: the object
// {"key", "descending", "foldersFirst"} (other keys ignored, the three required in that order) or
// an array of exactly those three values. The reader lives where JSON is known; these are its rules.

// The JSON field names, in the order they are required and in the order of the array form.
inline constexpr std::array<std::string_view, 3> sort_spec_fields { "key", "descending", "foldersFirst" };
// The key names, in the order of the keys' numbers; letter case counts.
inline constexpr std::array<std::string_view, 4> sort_key_names { "name", "size", "modified", "kind" };

std::string_view sort_key_name(SortKey key);
// None for any text that is not exactly one of the four names.
std::optional<SortKey> read_sort_key(std::string_view name);

// The refusal texts: "unknown variant `{}`, expected one of `name`, `size`, `modified`, `kind`",
// "missing field `{}`", and "invalid length {}, expected struct SortSpec with 3 elements" for an
// array of another length.
std::string unknown_sort_key_text(std::string_view name);
std::string missing_sort_field_text(std::string_view field);
std::string sort_spec_length_text(std::size_t length);

}
