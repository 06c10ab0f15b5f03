#include "core/rename/batch_plan.h"

#include "core/entry/metadata.h"
#include "core/local/local_path.h"
#include "core/rename/batch_holder.h"
#include "core/rename/batch_paths.h"
#include "core/util/utf8.h"

#include <optional>
#include <unordered_map>

namespace korvel::rename {

namespace {

constexpr std::size_t no_item = static_cast<std::size_t>(-1);

struct Reading {
    std::vector<BatchItem> items;
    std::vector<std::string> keys; // name_key of each item's name.
    std::vector<std::string_view> names;
};

std::string quoted(std::string_view path) { return "\u201C" + lossy_utf8(path) + "\u201D"; }

// An item named twice would be moved from a name it no longer has, and so would an item inside a
// folder of the batch once that folder has moved: both are refused before anything moves.
Result<void> refuse_overlaps(std::span<RenamePair const> pairs)
{
    std::unordered_map<std::string, std::string_view> sources;
    sources.reserve(pairs.size());
    for (auto const& pair : pairs) {
        auto key = folder_key(pair.first);
        if (!sources.emplace(key, pair.first).second)
            return Error::other(quoted(pair.first) + " is in the batch more than once.");
    }
    for (auto const& pair : pairs) {
        auto key = folder_key(pair.first);
        // Every folder above the item: "/a/b/c/" has "/a/" and "/a/b/".
        for (auto slash = key.find('/', 1); slash != std::string::npos && slash + 1 < key.size();
             slash = key.find('/', slash + 1)) {
            auto folder = sources.find(key.substr(0, slash + 1));
            if (folder != sources.end())
                return Error::other(quoted(pair.first) + " is inside " + quoted(folder->second)
                    + ", which the same batch renames.");
        }
    }
    return { };
}

Result<Reading> read_items(std::span<RenamePair const> pairs)
{
    TRY(refuse_overlaps(pairs));
    Reading reading;
    reading.items.reserve(pairs.size());
    reading.keys.reserve(pairs.size());
    for (auto const& [source, new_name] : pairs) {
        auto folder = item_folder(source);
        if (!folder)
            return Error::invalid_name(source);
        auto metadata = TRY(read_metadata(source, FollowLinks::No).named(source));
        reading.keys.push_back(name_key(folder_key(*folder), *item_name(source)));
        reading.names.push_back(*item_name(source));
        reading.items.push_back({ source, local_join(*folder, new_name), metadata.device, metadata.inode });
    }
    return reading;
}

// The item of the batch whose name the target is, `no_item` when the target is free, or an error
// when something outside the batch holds it.
Result<std::size_t> holder_of(std::size_t index, Reading const& reading,
    std::unordered_map<std::string, std::vector<std::size_t>> const& by_key, FolderNames& names)
{
    auto const& item = reading.items[index];
    // A target that cannot be read is free; the rename itself will say what is wrong with it.
    if (read_metadata(item.target, FollowLinks::No).is_error())
        return no_item;
    auto found = by_key.find(name_key(folder_key(*item_folder(item.target)), *item_name(item.target)));
    auto candidates = found == by_key.end() ? std::span<std::size_t const>() : std::span<std::size_t const>(found->second);
    auto holder = batch_holder(item.target, index, candidates,
        [&](std::size_t other) -> std::string const& { return reading.items[other].source; }, names);
    if (!holder)
        return Error::already_exists(listed_holder(item.target, names));
    return *holder;
}

}

Result<BatchPlan> plan_batch(std::span<RenamePair const> pairs)
{
    auto reading = TRY(read_items(pairs));
    auto count = reading.items.size();
    std::unordered_map<std::string, std::vector<std::size_t>> by_key;
    by_key.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        by_key[reading.keys[i]].push_back(i);
    std::vector<std::size_t> next(count);
    FolderNames names;
    for (std::size_t i = 0; i < count; ++i)
        next[i] = TRY(holder_of(i, reading, by_key, names));

    BatchPlan plan;
    plan.units.reserve(count);
    enum class State : std::uint8_t { New, OnPath, Done };
    std::vector<State> state(count, State::New);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < count; ++start) {
        if (state[start] == State::Done)
            continue;
        // Follow the targets from `start` until a free name, a name already freed, or a ring.
        path.clear();
        std::optional<std::size_t> ring_start;
        for (auto at = start; at != no_item && state[at] != State::Done; at = next[at]) {
            if (state[at] == State::OnPath) {
                ring_start = at;
                break;
            }
            state[at] = State::OnPath;
            path.push_back(at);
        }
        auto tail_end = path.size();
        if (ring_start) {
            std::size_t first = 0;
            while (path[first] != *ring_start)
                ++first;
            std::vector<std::size_t> ring(path.begin() + static_cast<std::ptrdiff_t>(first), path.end());
            if (ring.size() > 1)
                plan.units.push_back({ BatchUnit::Kind::Ring, std::move(ring) });
            else if (reading.names[ring[0]] == *item_name(reading.items[ring[0]].target))
                plan.units.push_back({ BatchUnit::Kind::Unchanged, std::move(ring) });
            else
                plan.units.push_back({ BatchUnit::Kind::CaseChange, std::move(ring) });
            tail_end = first;
        }
        // The rest of the path, from the end: each one's target has just been freed.
        for (auto i = tail_end; i > 0; --i)
            plan.units.push_back({ BatchUnit::Kind::Move, { path[i - 1] } });
        for (auto item : path)
            state[item] = State::Done;
    }
    plan.items = std::move(reading.items);
    return plan;
}

}
