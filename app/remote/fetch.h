#pragma once

#include "app/commands/command_result.h"
#include "app/remote/remote_state.h"
#include "core/entry/entry.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace korvel {

// Copies the file at an "sftp://" location into the download folder and answers the local path
// of the read-only copy. An unchanged file (same size and modification time) is not fetched
// again.
boost::asio::awaitable<CommandResult<std::string>> fetch_to_cache(std::shared_ptr<RemoteState> servers, std::string path);

// The folder of one location in the download folder: 16 lower-case hex digits of SipHash-1-3
// over the location's bytes and a final 0xFF byte.
std::string download_folder_name(std::string_view location);

// A remote item's name as a local file name: control characters and " * / : < > ? \ | become
// "_"; "", "." and ".." become "file".
std::string safe_file_name(std::string_view name);

// Whether a local copy with this size and modification time (none when it cannot be read or
// lies before the epoch) matches the remote entry, comparing whole seconds.
bool copy_matches(std::uint64_t local_size, std::optional<std::int64_t> local_seconds, Entry const& remote);

}
