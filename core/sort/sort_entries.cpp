#include "core/sort/sort_entries.h"

#include "core/sort/natural_order.h"
#include "core/sort/parallel_sort.h"

#include <algorithm>

namespace korvel {

namespace {

// What the sort compares, kept small and together: a listing's entries are large and scattered
// in memory, and reading them on every comparison costs more than the comparison itself.
struct SortItem {
    std::string_view name; // Into the arena of names, laid out in listing order.
    std::uint32_t index;
    bool is_folder;
};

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

bool comes_before(SortItem const& x, SortItem const& y, std::vector<Entry> const& entries, SortSpec const& spec)
{
    if (spec.folders_first && x.is_folder != y.is_folder)
        return x.is_folder;
    auto order = spec.key == SortKey::Name ? std::strong_ordering::equal
                                           : compare_by_key(entries[x.index], entries[y.index], spec.key);
    if (order == 0)
        order = natural_cmp(x.name, y.name);
    return spec.descending ? order > 0 : order < 0;
}

}

void sort_entries(std::vector<Entry>& entries, SortSpec const& spec)
{
    if (entries.size() < 2)
        return;
    std::size_t total = 0;
    for (auto const& entry : entries)
        total += entry.name.size();
    std::string names;
    names.reserve(total);
    for (auto const& entry : entries)
        names.append(entry.name);

    std::vector<SortItem> items;
    items.reserve(entries.size());
    std::size_t offset = 0;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        auto const& entry = entries[index];
        items.push_back({ std::string_view(names).substr(offset, entry.name.size()), static_cast<std::uint32_t>(index),
            entry.kind == EntryKind::Dir });
        offset += entry.name.size();
    }
    parallel_stable_sort(items, [&](SortItem const& x, SortItem const& y) { return comes_before(x, y, entries, spec); });

    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (auto const& item : items)
        sorted.push_back(std::move(entries[item.index]));
    entries = std::move(sorted);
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
