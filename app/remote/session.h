#pragma once

#include "app/commands/command_result.h"
#include "app/remote/remote_state.h"
#include "core/vfs/vfs.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace korvel {

using VfsHandle = std::shared_ptr<Vfs>;

// The shared session of the server of an "sftp://" location, connecting it when needed, then
// announcing the connected list. Fails with code "other" and "“{}” is not a server location" for
// a text that does not parse; nothing is tried or announced then.
boost::asio::awaitable<CommandResult<remote::SftpSession>> session_for_url(std::shared_ptr<RemoteState> servers, std::string location);

// The file system that serves a location: a new LocalFs for any text that does not begin with
// "sftp://", which cannot fail; the session of the location's server otherwise.
boost::asio::awaitable<CommandResult<VfsHandle>> session_for_path(std::shared_ptr<RemoteState> servers, std::string location);

// Null for a local text; the session of the location's server otherwise.
boost::asio::awaitable<CommandResult<remote::SftpSession>> session_for_job_path(std::shared_ptr<RemoteState> servers, std::string location);

// The folder remote_connect shows first, from the normalised path: "" and "/~" are the home
// folder, "/~/rest" the rest under it, anything else itself.
std::string start_folder(std::string_view path, std::string_view home);

// A session as the file system of its server's locations.
VfsHandle session_vfs(remote::SftpSession session);

}
