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

// Bytes of regular files and items, walked without following links; what cannot be read counts
// as one item of no bytes.
Measure measure_path(std::string_view path);

enum class MoveFlag : bool { Copy, Move };

// Copies one item (a folder with everything in it) to a target that must not exist yet. A
// child's failure is recorded and the copy goes on; a file stopped halfway leaves no target.
Result<void> copy_item(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata);

// Copies one regular file, by clone, then in-kernel copy, then the copy buffer.
Result<void> copy_file(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata);

// Deletes an item depth first; the first failure inside it ends it.
Result<void> delete_item(RunState& state, ItemAt const& item);

// Puts the source at the target, merging folders and settling conflicts by the policy. Answers
// the final path, or none when the item was skipped.
Result<std::optional<std::string>> place_item(RunState& state, std::string const& source,
    std::string target, struct stat const& metadata, MoveFlag move);

// Removes whatever is at the path, a folder with everything in it, never following a link.
Result<void> remove_existing(std::string_view path);

// True when `inner` is `outer` or lies inside it, by device and inode of every folder above
// `inner` as well as by text.
bool lies_inside(std::string_view inner, std::string_view outer);

}
