#pragma once

#include "core/vfs/vfs.h"

#include <optional>
#include <string>

namespace korvel {

// Copies the regular file at `path` of `vfs` to the new local file `local` (created 0600, never
// through a link, never over an existing item) and gives it the remote modification time. A
// failed copy removes what it wrote.
Async<void> download_file(Vfs& vfs, std::string path, std::string local);

// Runs a blocking body on the pool, among the calls on the disk of `path`; a body that throws
// fails as an I/O error on `path` with the text "background task failed". Let the body capture
// by reference only (see run_blocking).
template<typename Body>
Async<void> on_pool_for(std::string const& path, Body body)
{
    std::optional<Result<void>> out;
    auto refused = co_await detail::run_on_blocking_pool(waits_on(path), [&] {
        try {
            out.emplace(body());
        } catch (...) {
        }
    });
    if (refused)
        co_return std::move(*refused);
    if (!out)
        co_return Error::io(path, IoError::custom("background task failed"));
    co_return std::move(*out);
}

}
