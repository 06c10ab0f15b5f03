#pragma once

#include "core/remote/sftp/connection.h"
#include "core/remote/sftp/sftp_result.h"
#include "core/runtime/blocking.h"

#include <memory>
#include <string>
#include <vector>

namespace korvel::remote::sftp {

// The names of a server folder's items as the server sent them (read_remote_dir's).
SftpAsync<std::vector<std::string>> server_names(std::shared_ptr<Connection> connection, std::string path);

// The server path with each name shown with U+FFFD given the real bytes of the item it shows
// (ShownPathWalk). A folder that cannot be read matches nothing, so the request that follows
// names what is missing. Fails only when two names of one folder show alike.
Async<std::string> real_server_path(std::shared_ptr<Connection> connection, std::string path);

}
