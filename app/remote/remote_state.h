#pragma once

#include "app/remote/prompter.h"
#include "core/remote/registry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The connected servers, the pending log-in questions and the download folder.
class RemoteState {
public:
    // The registry over real connections with the home folder of HOME, no download folder and no
    // prompter; the start-up hook fills in the rest.
    RemoteState();
    RemoteState(std::shared_ptr<AppPrompter> prompter, std::optional<std::string> cache,
        std::shared_ptr<remote::Connector> connector, remote::sftp::Keyring* keyring = nullptr,
        std::string home = remote::home_folder());
    RemoteState(RemoteState const&) = delete;
    RemoteState& operator=(RemoteState const&) = delete;

    remote::Remotes remotes;
    // "{application cache folder}/remote"; none when there is no application cache folder.
    std::optional<std::string> cache;
    // Every connection asks through this one prompter, so question ids are unique in the
    // process. Its application handle also sends "servers-changed".
    std::shared_ptr<AppPrompter> prompter;
    // The list last sent with "servers-changed"; the lock is held while sending.
    std::mutex announced_mutex;
    std::vector<std::string> announced;
    // Numbers the temporary files of downloads.
    std::atomic<std::uint64_t> downloads { 0 };
};

// Sends "servers-changed" with the connected servers in byte order when that list differs from
// the one sent last.
void emit_servers_changed(RemoteState& servers);

// The state over real connections made with `limits`, whose connections announce the change as
// soon as they end (a server that drops the connection is no longer listed), not only with the
// next request to that server.
std::shared_ptr<RemoteState> make_remote_state(std::shared_ptr<AppPrompter> prompter, std::optional<std::string> cache,
    remote::sftp::ConnectLimits limits = { }, remote::sftp::Keyring* keyring = nullptr,
    std::string home = remote::home_folder());

}
