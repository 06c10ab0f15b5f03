#pragma once

// What the operations of Sftp share: the part of the record a request needs, copied into each
// operation so that it owns its state while it runs.

#include "core/remote/sftp/sftp_fs.h"

namespace korvel::remote::sftp {

struct Session {
    RemoteUrl root;
    std::shared_ptr<Connection> connection;
};

// LSTAT, then STAT for a link (its failure unreported); the top folder is named by the host and
// keeps the location's own text.
Async<Entry> stat_url(Session session, RemoteUrl url);

// Sftp::remove: refuses the top folder, then removes the tree.
Async<void> remove_at(Session session, std::string location);

}
