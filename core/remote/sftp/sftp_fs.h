#pragma once

#include "core/remote/sftp/connection.h"
#include "core/remote/sftp/packet.h"
#include "core/remote/url.h"
#include "core/vfs/vfs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel::remote::sftp {

struct Session;

// One logged-in SFTP session to one server, and the file system of that server's locations.
// Built once by sftp_connect and never changed afterwards; shared by reference counting, the last
// holder's release ends the connection. Every operation first checks that each location it is
// given is on this server (host byte for byte, ports equal as optional values, the user ignored),
// finds the real bytes of the names in it that show U+FFFD (real_server_path) and then asks the
// server again: nothing is cached. Failures name the server path.
struct Sftp final : Vfs {
    RemoteUrl root;   // The location given, with the path "/".
    std::string user; // The user logged in as.
    std::string home; // Normalised; "/" when the server could not name it.
    std::string host_name; // The resolved host name and port actually used: two sessions of one
    std::uint16_t port { 22 }; // server share them.
    std::shared_ptr<Connection> connection; // The SSH connection and the SFTP session on it.

    // Every item but "." and "..", in the server's order; the STATs of all links are in flight
    // together.
    Async<std::vector<Entry>> list(std::string path) override;
    Async<Entry> stat(std::string path) override;
    // LSTAT: size, modification time, permissions, owner and group as the server sends them.
    Async<Stamp> stamp(std::string path) override;
    Async<Entry> create_dir(std::string parent, std::string name) override;
    // A change of ASCII letter case alone skips the existence check.
    Async<Entry> rename(std::string path, std::string new_name) override;
    // Depth first, one request at a time; the first failure ends it and what went stays gone.
    Async<void> remove(std::string path) override;
    Async<std::unique_ptr<FileReader>> open_read(std::string path) override;
    Async<std::unique_ptr<FileWriter>> write_file(std::string path) override;
    Async<void> move_to(std::string from, std::string to) override;
    // Whole seconds, 0 to 4294967295, for both access and modification time.
    Async<void> set_modified(std::string path, std::int64_t ms) override;
    // A file over a file in one posix-rename where the server offers it; else the old item is
    // removed before the RENAME.
    Async<std::optional<std::string>> replace_with(std::string from, std::string to) override;
    // REMOVE, sent after whatever the session sent before and never awaited.
    Async<void> discard_file(std::string path) override;
    // Reads each folder whose child shows U+FFFD; no request for a location without it.
    Async<std::string> real_location(std::string location) override;
    Async<std::vector<std::string>> real_names(std::string folder) override;

    std::optional<std::string> parent(std::string_view path) const override;
    std::vector<Segment> segments(std::string_view path) const override;
    std::string join(std::string_view base, std::string_view name) const override;

    // The entry of `name` in `folder` from its own attributes and, for a link, its target's.
    static Entry entry(RemoteUrl const& folder, std::string name, Attributes const& own,
        std::optional<Attributes> const& target);

private:
    // What an operation copies for itself, so it owns its state while it runs.
    Session session() const;
};

// The path a request names for a location. The server's top folder goes as "/", also for a
// location without a path: servers refuse an empty path.
std::string server_path(RemoteUrl const& url);

}
