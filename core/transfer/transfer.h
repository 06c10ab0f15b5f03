#pragma once

#include "core/ops/job_records.h"
#include "core/ops/reporter.h"
#include "core/runtime/blocking.h"
#include "core/vfs/vfs.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace korvel::transfer {

// The two file systems of a copy or move that involves a server.
struct Sides {
    std::shared_ptr<Vfs> source;
    std::shared_ptr<Vfs> destination;
    // One and the same session: a move within it is one server-side rename.
    bool same_session { false };
    // One server, through one session or two (an alias and its host name, with and without a
    // user): places are then compared by what `place_of` gives for a location.
    bool same_server { false };
    // The server path of a location; the text itself when empty.
    std::function<std::string(std::string const&)> place_of;
};

// Copies or moves the spec's sources into its destination through the two sides, on the
// awaiting coroutine's executor (the job's own io_context). Every file-system call is awaited
// before the next starts; conflicts are asked through `reporter`, which may block this thread.
// Once `cancel` is set, whatever the transfer awaits is abandoned at once (a server's answer to
// it is dropped) and the transfer ends Cancelled, having removed the part it was writing. Every
// file is written under a part name in its destination folder and renamed into place whole. A
// move removes a source only while it is still the item it copied, and never moves an item onto
// itself, even where the two sides show one folder under two locations (a server that is this
// machine): such an item counts as moved already.
Async<ops::Outcome> run_transfer(Sides sides, ops::Reporter& reporter, ops::JobSpec spec, std::atomic<bool> const& cancel);

}
