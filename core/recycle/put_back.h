#pragma once

#include "core/error/result.h"
#include "core/recycle/trashed.h"

namespace korvel::recycle {

// Moves a trashed item back to where it was, by one rename that never replaces anything (an
// empty folder included), then removes its ".trashinfo" file. Fails with AlreadyExists of
// `original` when something is there, Other when `token` is not an item of a trash's "files"
// folder or `original` names no place, and the rename's error with `original` as its path.
Result<void> put_back(Trashed const& item);

}
