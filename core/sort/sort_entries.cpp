#include "core/sort/sort_entries.h"

#include "core/sort/natural_order.h"

#include <algorithm>

namespace korvel {

namespace {

std::strong_ordering compare_by_key(Entry const& x, Entry const& y, SortKey key)
{
    switch (key) {
    case SortKey::Name:
        return std::strong_ordering::equal; // The names decide next.
    case SortKey::Size:
        return x.size <=> y.size;
    case SortKey::Modified:
        return x.modified <=> y.modified; // An empty optional is less than any time.
    case SortKey::Kind:
        return natural_cmp(x.extension, y.extension);
    }
    return std::strong_ordering::equal;
}

bool comes_before(Entry const& x, Entry const& y, SortSpec const& spec)
{
    if (spec.folders_first) {
        bool x_folder = x.kind == EntryKind::Dir;
        bool y_folder = y.kind == EntryKind::Dir;
        if (x_folder != y_folder)
            return x_folder;
    }
    auto order = compare_by_key(x, y, spec.key);
    if (order == 0)
        order = natural_cmp(x.name, y.name);
    return spec.descending ? order > 0 : order < 0;
}

}

void sort_entries(std::vector<Entry>& entries, SortSpec const& spec)
{
    if (entries.size() < 2)
        return;
    std::stable_sort(entries.begin(), entries.end(),
        [&spec](Entry const& x, Entry const& y) { return comes_before(x, y, spec); });
}

std::string_view sort_key_name(SortKey key)
{
    return sort_key_names[static_cast<std::size_t>(key)];
}

std::optional<SortKey> read_sort_key(std::string_view name)
{
    for (std::size_t index = 0; index < sort_key_names.size(); ++index) {
        if (sort_key_names[index] == name)
            return static_cast<SortKey>(index);
    }
    return std::nullopt;
}

std::string unknown_sort_key_text(std::string_view name)
{
    std::string text = "unknown variant `";
    text.append(name);
    text.append("`, expected one of ");
    for (std::size_t index = 0; index < sort_key_names.size(); ++index) {
        if (index > 0)
            text.append(", ");
        text.append("`").append(sort_key_names[index]).append("`");
    }
    return text;
}

std::string missing_sort_field_text(std::string_view field)
{
    return "missing field `" + std::string(field) + "`";
}

std::string sort_spec_length_text(std::size_t length)
{
    return "invalid length " + std::to_string(length) + ", expected struct SortSpec with 3 elements";
}

}
