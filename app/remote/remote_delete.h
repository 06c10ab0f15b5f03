#pragma once

#include "app/remote/remote_state.h"
#include "core/ops/job_records.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <vector>

namespace korvel {

// Deletes the items one after the other (never in parallel), connecting their servers as
// needed, and answers the failures in the order they occurred.
boost::asio::awaitable<std::vector<ops::ItemError>> delete_remote_items(std::shared_ptr<RemoteState> servers,
    std::vector<std::string> paths);

}
