#pragma once

#include "core/entry/entry.h"
#include "core/runtime/blocking.h"
#include "core/vfs/stamp.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// One step of a location's path from the root of its file system.
struct Segment {
    std::string name;
    std::string path;

    bool operator==(Segment const&) const = default;
};

// An owned byte source over one open file, at its first byte. Dropping it closes the file.
class FileReader {
public:
    virtual ~FileReader() = default;
    // Answers how many bytes were placed in `buffer`; 0 only at the end of the file.
    virtual Async<std::size_t> read(std::span<std::byte> buffer) = 0;
};

// An owned byte sink over one open file, at its first byte. The bytes are in the file once flush
// or shutdown succeeded; a failed shutdown fails the whole write. Dropping it closes the file.
class FileWriter {
public:
    virtual ~FileWriter() = default;
    // Answers how many bytes were taken.
    virtual Async<std::size_t> write(std::span<std::byte const> buffer) = 0;
    virtual Async<std::size_t> write_vectored(std::span<std::span<std::byte const> const> buffers) = 0;
    virtual Async<void> flush() = 0;
    virtual Async<void> shutdown() = 0;
};

// The one interface to a file system: LocalFs for local paths, Sftp for one server's locations.
// The asynchronous operations must be awaited on an Asio executor (a worker of the shared runtime
// or a job's own io_context) and resume there; none blocks the awaiting thread. Held through
// shared_ptr; every operation in progress keeps its object alive.
class Vfs : public std::enable_shared_from_this<Vfs> {
public:
    virtual ~Vfs() = default;

    // The folder's items, unsorted, hidden ones included, never "." or "..".
    virtual Async<std::vector<Entry>> list(std::string path) = 0;
    virtual Async<Entry> stat(std::string path) = 0;
    // The item's own stamp (a link's, not its target's). Fails as stat does.
    virtual Async<Stamp> stamp(std::string path) = 0;
    // Checks the name first; fails when it is taken.
    virtual Async<Entry> create_dir(std::string parent, std::string name) = 0;
    // Checks the name first; fails with AlreadyExists of the new location when another item is there.
    virtual Async<Entry> rename(std::string path, std::string new_name) = 0;
    // Removes the item; a folder with everything in it.
    virtual Async<void> remove(std::string path) = 0;
    virtual Async<std::unique_ptr<FileReader>> open_read(std::string path) = 0;
    // Creates the file or empties an existing one.
    virtual Async<std::unique_ptr<FileWriter>> write_file(std::string path) = 0;
    // Fails with AlreadyExists of `to` when an item is there. No name check.
    virtual Async<void> move_to(std::string from, std::string to) = 0;
    // Sets modification and access time; a negative `ms` counts as 0.
    virtual Async<void> set_modified(std::string path, std::int64_t ms) = 0;
    // Puts the whole item at `from` in place of the item at `to`, both on this file system.
    // Answers where the old item is now: `from` when the two were swapped (the caller disposes of
    // it), none when it is gone. This default removes the old item first.
    virtual Async<std::optional<std::string>> replace_with(std::string from, std::string to);
    // Removes a file a job wrote and gave up, waiting for nothing it need not wait for: a server
    // is sent the removal and not waited on, as it may be the reason the job gave up.
    virtual Async<void> discard_file(std::string path) { return remove(std::move(path)); }
    // The location with each name that shows U+FFFD in the real bytes of the item it shows
    // (core/util/shown_path.h), as every other operation looks it up. Fails when two items of one
    // folder show alike.
    virtual Async<std::string> real_location(std::string location) = 0;
    // The names of the folder's items as the file system holds them; a listing shows them as text.
    virtual Async<std::vector<std::string>> real_names(std::string folder) = 0;

    virtual std::optional<std::string> parent(std::string_view path) const = 0;
    virtual std::vector<Segment> segments(std::string_view path) const = 0;
    virtual std::string join(std::string_view base, std::string_view name) const = 0;
};

// Refuses, with InvalidName of the name as given: "", ".", "..", a name holding "/" or NUL, and
// a name of white space only.
Result<void> validate_name(std::string_view name);

}
