#pragma once

#include "app/commands/command_result.h"
#include "app/remote/remote_state.h"
#include "core/vfs/vfs.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace korvel {

using VfsHandle = std::shared_ptr<Vfs>;

// The file system that serves a location: a new LocalFs for any text that does not begin with
// "sftp://", which cannot fail; the session of the location's server otherwise.
boost::asio::awaitable<CommandResult<VfsHandle>> session_for_path(std::shared_ptr<RemoteState> servers, std::string location);

// The session of the server of an "sftp://" location. Fails with code "other" and
// "“{}” is not a server location" for a text that does not parse.
boost::asio::awaitable<CommandResult<VfsHandle>> session_for_url(std::shared_ptr<RemoteState> servers, std::string location);

}
