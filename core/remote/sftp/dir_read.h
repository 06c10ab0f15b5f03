#pragma once

#include "core/remote/sftp/connection.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::remote::sftp {

// READDIRs kept in flight on one folder handle.
inline constexpr std::size_t readdir_window = 4;

// Names one folder read takes from a server at most, counting those is_item_name refuses: a
// server that never answers end-of-file must not grow our memory without end.
inline constexpr std::size_t max_folder_names = 1'000'000;

// False for ".", "..", and names no item of a folder can have: empty, or holding "/" or NUL
// (joined to the folder, they would name another item).
bool is_item_name(std::string_view name);

// Reads a whole folder: OPENDIR, READDIR until end-of-file with a few in flight, then CLOSE
// without waiting. Yields every item with the name and attributes the server sent, in the order
// it sent them, less the names is_item_name refuses. Fails with "Limit exceeded: …" past
// max_folder_names.
SftpAsync<std::vector<Name>> read_remote_dir(std::shared_ptr<Connection> connection, std::string path);

}
