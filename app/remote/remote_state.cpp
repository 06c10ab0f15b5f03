/*
 * Holds the shared server state together and tells the page when the set of connected servers
 * changes. A connection that ends calls back into emit_servers_changed, which compares the sorted
 * list with the one kept in the state and sends it only when the two differ, so repeated calls
 * without a change send nothing.
 */
#include "app/remote/remote_state.h"

#include <algorithm>

namespace korvel {

RemoteState::RemoteState()
    : remotes(remote::home_folder())
{
}

RemoteState::RemoteState(std::shared_ptr<AppPrompter> prompter_, std::optional<std::string> cache_,
    std::shared_ptr<remote::Connector> connector, remote::sftp::Keyring* keyring, std::string home)
    : remotes(std::move(home), std::move(connector), keyring)
    , cache(std::move(cache_))
    , prompter(std::move(prompter_))
{
}

void emit_servers_changed(RemoteState& servers)
{
    auto list = servers.remotes.connected();
    std::sort(list.begin(), list.end()); // std::string compares as unsigned bytes.
    std::lock_guard guard(servers.announced_mutex);
    if (list == servers.announced)
        return;
    // Without a prompter there is no application handle to send through; the list is still stored
    // below.
    if (servers.prompter) {
        shell::Json payload = shell::Json::array();
        for (auto const& server : list)
            payload.push_back(server);
        (void)servers.prompter->app().emit("servers-changed", std::move(payload));
    }
    // Stored even when sending failed: the next change is sent, not this one again.
    servers.announced = std::move(list);
}

std::shared_ptr<RemoteState> make_remote_state(std::shared_ptr<AppPrompter> prompter, std::optional<std::string> cache,
    remote::sftp::ConnectLimits limits, remote::sftp::Keyring* keyring, std::string home)
{
    // The connector's callback needs the state and the state needs the connector, so the callback
    // gets an empty weak pointer that is filled in once the state exists. Before that, and after
    // the state is gone, lock() gives null and an ended connection announces nothing.
    auto announcer = std::make_shared<std::weak_ptr<RemoteState>>();
    limits.ended = [announcer] {
        if (auto servers = announcer->lock())
            emit_servers_changed(*servers);
    };
    auto servers = std::make_shared<RemoteState>(std::move(prompter), std::move(cache),
        remote::sftp_connector(std::move(limits)), keyring, std::move(home));
    *announcer = servers;
    return servers;
}

}
