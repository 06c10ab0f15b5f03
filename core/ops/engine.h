#pragma once

#include "core/error/result.h"
#include "core/ops/item_at.h"
#include "core/ops/run_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace korvel::ops {

struct Measure {
    std::uint64_t bytes { 0 };
    std::uint64_t items { 0 };
};

// The bytes an item counts for in a job's totals: a regular file's size or a link's own size.
std::uint64_t counted_bytes(struct stat const& metadata);

// Bytes (as counted_bytes) and items, walked without following links; what cannot be read counts
// as one item of no bytes.
Measure measure_at(ItemAt const& item);

enum class MoveFlag : bool { Copy, Move };

// Copies one item (a folder with everything in it) to a target that must not exist yet. A
// child's failure is recorded and the copy goes on; a file stopped halfway leaves no target.
Result<void> copy_item(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata);

// Copies one regular file, by clone, then in-kernel copy, then the copy buffer.
Result<void> copy_file(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata);
// The same into a free target, written as an unnamed file of its folder and given its name only
// once whole, never over an item that took the name meanwhile. Answers false, with nothing
// written, where the folder's file system makes no unnamed files.
Result<bool> copy_file_unnamed(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata);

// Deletes an item depth first, at any depth; the first failure inside it ends it.
Result<void> delete_item(RunState& state, ItemAt const& item);

// Puts the source at the target, merging folders and settling conflicts by the policy. Every
// folder of the destination is entered by descriptor without following a link, and every name is
// made, renamed and removed inside an open folder, so a link swapped in meanwhile is an item's
// error and never a way out. `existing` is what the target's name held when the caller looked.
// Answers the final path, or none when the item was skipped.
Result<std::optional<std::string>> place_item(RunState& state, ItemAt const& source, ItemAt target,
    struct stat const& metadata, MoveFlag move, std::optional<struct stat> const& existing);

}
