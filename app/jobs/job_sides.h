#pragma once

#include "app/commands/command_result.h"
#include "app/remote/remote_state.h"
#include "core/ops/job_records.h"
#include "core/transfer/transfer.h"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace korvel {

// True when a source or the destination begins with "sftp://", exactly.
bool involves_server(ops::JobSpec const& spec);

// The two file systems of a job that involves a server, each looked up (and connected, asking
// its questions) through the registry. Refuses trash and delete, a job without sources or
// destination, and sources from different places, before any id is taken.
boost::asio::awaitable<CommandResult<transfer::Sides>> job_sides(std::shared_ptr<RemoteState> servers, ops::JobSpec spec);

}
