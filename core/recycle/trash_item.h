#pragma once

#include "core/error/result.h"
#include "core/recycle/trash_dir.h"
#include "core/recycle/trashed.h"

#include <optional>
#include <string_view>

namespace korvel::recycle {

// Moves one local item to the Trash of its own volume: the home trash when the item is on the
// home trash's device, else the volume's own trash. The move is always one rename, never a copy.
// Answers the record of where it went, NotFound when the item is gone, PermissionDenied when the
// user may not move it, InvalidName for a path that is not absolute or has no plain last
// component, and Other "Could not move “{}” to the Trash: {}" for any other refusal.
Result<std::optional<Trashed>> trash_item(std::string_view path);

// As trash_item, for an item whose record is to name `original` (its name in the Trash too): the
// old item a Replace swapped out, which sits under a part name by then.
Result<std::optional<Trashed>> trash_item_as(std::string_view path, std::string_view original);

// Moves the item into the given trash: reserves "info/{name}.trashinfo" exclusively, then renames
// the item to "files/{name}" without replacing anything. The name is the first free one of
// TrashNames, of the item's own bytes, passing over one that shows like another name there;
// while the record waits for its item, PendingTrashInfo notes it. `original`, when given, is what
// the record names instead of `path`.
Result<std::optional<Trashed>> move_to_trash(std::string_view path, TrashDir const& trash,
    std::optional<std::string_view> original = std::nullopt);

}
