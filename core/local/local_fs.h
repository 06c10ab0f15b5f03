#pragma once

#include "core/vfs/vfs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

// The local disks. Holds nothing: a fresh object may serve each request. Every asynchronous
// operation runs its system calls on the blocking pool; the plain ones make none. Paths are the
// bytes of their text as given (nothing trimmed or expanded); a path holding NUL is refused with
// an Io error before any system call.
class LocalFs final : public Vfs {
public:
    Async<std::vector<Entry>> list(std::string path) override;
    Async<Entry> stat(std::string path) override;
    Async<Stamp> stamp(std::string path) override;
    Async<Entry> create_dir(std::string parent, std::string name) override;
    Async<Entry> rename(std::string path, std::string new_name) override;
    Async<void> remove(std::string path) override;
    Async<std::unique_ptr<FileReader>> open_read(std::string path) override;
    Async<std::unique_ptr<FileWriter>> write_file(std::string path) override;
    Async<void> move_to(std::string from, std::string to) override;
    Async<void> set_modified(std::string path, std::int64_t ms) override;
    Async<std::optional<std::string>> replace_with(std::string from, std::string to) override;
    Async<std::string> real_location(std::string location) override;
    Async<std::vector<std::string>> real_names(std::string folder) override;

    std::optional<std::string> parent(std::string_view path) const override;
    std::vector<Segment> segments(std::string_view path) const override;
    std::string join(std::string_view base, std::string_view name) const override;

    // The bodies of the operations above. They block: call them on the blocking pool or on a
    // thread of one's own (a job's).

    // The folder's items in the order the folder yields them. An item that has gone or may not be
    // read is left out; one whose metadata cannot be read otherwise is listed with its size and
    // dates unknown. Fails, naming the folder, when it cannot be opened or can no longer be read
    // on (its names stop short, or a fresh look at it fails): never with items missing.
    static Result<std::vector<Entry>> list_blocking(std::string const& path);
    // Read without following a link; fails, naming the path, as the metadata read does.
    static Result<Stamp> stamp_blocking(std::string const& path);
    // One folder with permission bits 0o777 (less the umask). AlreadyExists or NotFound of the
    // new folder's path when the name is taken or the parent is missing.
    static Result<Entry> create_dir_blocking(std::string const& parent, std::string const& name);
    // Never replaces another item, not even one created by another process during the rename:
    // fails with AlreadyExists of the new location, also where that is another name (a hard link)
    // of the same file. The item's own name, or its name in another letter case, passes (see
    // is_own_name). A failure of the rename itself names `path`.
    static Result<Entry> rename_blocking(std::string const& path, std::string const& new_name);
    // Unlinks the item, or removes a folder with its contents, depth first, through descriptors:
    // no link is followed, even one swapped in during the walk. Any failure names `path`.
    static Result<void> remove_blocking(std::string const& path);
    // Fails with AlreadyExists of `to` when anything is there (a broken link too), also when it
    // appears during the rename. Other failures name `from`; nothing is copied across volumes.
    static Result<void> move_to_blocking(std::string const& from, std::string const& to);
    // Sets access and modification time to `ms` after the epoch (0 when negative). Opens without
    // blocking, so a FIFO or a device cannot hold the call.
    // Swaps the two items in one step, so `to` never goes missing; the old item is then at
    // `from`. Where the file system refuses the swap, a file still replaces a file in one rename;
    // only a folder on either side is removed before the rename (answering none then).
    static Result<std::optional<std::string>> replace_with_blocking(std::string const& from, std::string const& to);
    static Result<void> set_modified_blocking(std::string const& path, std::int64_t ms);
};

}
