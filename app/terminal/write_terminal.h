#pragma once

#include "core/error/result.h"
#include "core/pty/pty.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace korvel {

// Writes `bytes` to the session on its own input thread and resumes the caller once they were
// taken or failed, so no worker thread ever waits for a terminal.
boost::asio::awaitable<Result<void>> write_terminal(std::shared_ptr<pty::Pty> session, std::string bytes);

}
