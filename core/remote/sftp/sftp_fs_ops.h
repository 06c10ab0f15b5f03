#pragma once

// What the operations of Sftp share: the part of the record a request needs, copied into each
// operation so that it owns its state while it runs.

#include "core/remote/sftp/sftp_fs.h"

namespace korvel::remote::sftp {

struct Session {
    RemoteUrl root;
    std::shared_ptr<Connection> connection;
};

// The location, on this server, with the names that show U+FFFD in their real bytes. Fails as
// check_on_server does, before any request, or when two items of one folder show alike.
Async<RemoteUrl> locate(Session const& session, std::string_view location);
// The checked location with its names in real bytes (real_server_path), or its failure as it is.
// No request for a path without U+FFFD.
Async<RemoteUrl> real_url(std::shared_ptr<Connection> connection, Result<RemoteUrl> checked);

// LSTAT, then STAT for a link (its failure unreported); the top folder is named by the host and
// keeps the location's own text.
Async<Entry> stat_url(Session session, RemoteUrl url);

// Sftp::remove: refuses the top folder, then removes the tree.
Async<void> remove_at(Session session, std::string location);

}
