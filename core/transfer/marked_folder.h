#pragma once

#include "core/runtime/blocking.h"
#include "core/vfs/vfs.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvel::transfer {

// Two sessions of one server, or the local disk and a server that is this machine, can show one
// folder under two locations that nothing in their texts ties together. This tells them apart
// the one sure way: a marker file made in `folder` on `marked` is looked for in each of `places`
// on `looked`, in order. Answers the index of the first place that holds it; none when no place
// does, when a look fails, or when no marker can be made in `folder` (nothing can be written
// there then, so nothing in it can be replaced through the other side either). The marker has a
// part name, so a local folder must be recorded for part names first; it is removed before the
// answer, also after a stop.
Async<std::optional<std::size_t>> find_marked_folder(Vfs& marked, std::string folder, Vfs& looked,
    std::vector<std::string> places, std::atomic<bool> const& cancel);

}
