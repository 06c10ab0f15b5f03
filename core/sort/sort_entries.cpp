#include "core/sort/sort_entries.h"

#include "core/sort/natural_order.h"
#include "core/sort/parallel_sort.h"

#include "core/util/parallel.h"
#include "core/util/prefault.h"

#include <algorithm>

namespace korvel {

namespace {

// From this many entries on, the sort keys are made on several threads.
constexpr std::size_t parallel_keys_from = 16'384;

// What the sort compares, kept small and together: a listing's entries are large and scattered
// in memory, and reading them on every comparison costs more than the comparison itself. Names
// are compared by their natural-order keys, made once per entry, rather than decoded again in
// every comparison; a name without a key is compared with natural_cmp.
struct SortItem {
    char const* key;
    std::uint32_t key_size;
    std::uint32_t index;
    std::uint64_t number; // Size, or modification time moved into unsigned order.
    bool has_number;      // False for a missing modification time, which comes first.
    bool is_folder;
    bool has_key;
};

std::strong_ordering compare_names(SortItem const& x, SortItem const& y, std::vector<Entry> const& entries)
{
    auto const& x_name = entries[x.index].name;
    auto const& y_name = entries[y.index].name;
    if (!x.has_key || !y.has_key)
        return natural_cmp(x_name, y_name);
    auto order = std::string_view(x.key, x.key_size).compare(std::string_view(y.key, y.key_size)) <=> 0;
    if (order != 0)
        return order;
    return x_name.compare(y_name) <=> 0;
}

std::strong_ordering compare_by_key(SortItem const& x, SortItem const& y, std::vector<Entry> const& entries, SortKey key)
{
    switch (key) {
    case SortKey::Name:
        return std::strong_ordering::equal; // The names decide next.
    case SortKey::Size:
    case SortKey::Modified:
        if (x.has_number != y.has_number)
            return x.has_number <=> y.has_number;
        return x.number <=> y.number;
    case SortKey::Kind:
        return natural_cmp(entries[x.index].extension, entries[y.index].extension);
    }
    return std::strong_ordering::equal;
}

bool comes_before(SortItem const& x, SortItem const& y, std::vector<Entry> const& entries, SortSpec const& spec)
{
    if (spec.folders_first && x.is_folder != y.is_folder)
        return x.is_folder;
    auto order = compare_by_key(x, y, entries, spec.key);
    if (order == 0)
        order = compare_names(x, y, entries);
    return spec.descending ? order > 0 : order < 0;
}

// Two's complement times in an order that unsigned comparison keeps.
std::uint64_t unsigned_order(std::int64_t value)
{
    return static_cast<std::uint64_t>(value) ^ (std::uint64_t { 1 } << 63);
}

// Fills the items of entries [first, last) with their keys, which go into `keys`.
void make_items(std::vector<Entry> const& entries, SortKey key, std::size_t first, std::size_t last,
    std::vector<SortItem>& items, std::string& keys)
{
    std::size_t total = 0;
    for (auto index = first; index < last; ++index)
        total += 3 * entries[index].name.size();
    keys.reserve(total);
    std::vector<std::size_t> starts(last - first + 1);
    for (auto index = first; index < last; ++index) {
        auto const& entry = entries[index];
        starts[index - first] = keys.size();
        auto& item = items[index];
        item.index = static_cast<std::uint32_t>(index);
        item.is_folder = entry.kind == EntryKind::Dir;
        item.has_number = key != SortKey::Modified || entry.modified.has_value();
        item.number = key == SortKey::Modified ? unsigned_order(entry.modified.value_or(0)) : entry.size;
        auto before = keys.size();
        item.has_key = append_natural_key(keys, entry.name);
        if (!item.has_key)
            keys.resize(before);
    }
    starts[last - first] = keys.size();
    // Only now, with `keys` grown for the last time, can the items point into it.
    for (auto index = first; index < last; ++index) {
        auto& item = items[index];
        item.key = keys.data() + starts[index - first];
        item.key_size = static_cast<std::uint32_t>(starts[index - first + 1] - starts[index - first]);
    }
}

// Puts the entries in the order of the sorted items. The entries are read in no order at all,
// which on a large list means a cache miss for nearly every one: several threads take their
// share of the new list, so that those misses overlap.
void apply_order(std::vector<Entry>& entries, std::vector<SortItem> const& items)
{
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    prefault(sorted.data(), sorted.capacity() * sizeof(Entry));
    sorted.resize(entries.size());
    auto parts = entries.size() < parallel_keys_from ? 1 : parallel_parts();
    run_in_parallel(parts, [&](std::size_t part) {
        auto last = entries.size() * (part + 1) / parts;
        for (auto at = entries.size() * part / parts; at < last; ++at)
            sorted[at] = std::move(entries[items[at].index]);
    });
    entries = std::move(sorted);
}

}

void sort_entries(std::vector<Entry>& entries, SortSpec const& spec)
{
    if (entries.size() < 2)
        return;
    std::vector<SortItem> items;
    items.reserve(entries.size());
    prefault(items.data(), items.capacity() * sizeof(SortItem));
    items.resize(entries.size());
    auto parts = entries.size() < parallel_keys_from ? 1 : parallel_parts();
    std::vector<std::string> keys(parts);
    run_in_parallel(parts, [&](std::size_t part) {
        make_items(entries, spec.key, entries.size() * part / parts, entries.size() * (part + 1) / parts, items, keys[part]);
    });
    parallel_stable_sort(items, [&](SortItem const& x, SortItem const& y) { return comes_before(x, y, entries, spec); });
    apply_order(entries, items);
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
