#pragma once

// A proxy in front of an ssh-agent that counts the requests passing through it, by message type:
// what a client asked the agent, and so what it did with the user's keys. SSH_AUTH_SOCK points
// at the proxy while it lives.

#include "tests/support/temp_dir.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvel::test {

class AgentProxy {
public:
    static constexpr std::uint8_t request_identities = 11;
    static constexpr std::uint8_t sign_request = 13;

    explicit AgentProxy(std::string agent_socket);
    ~AgentProxy();
    AgentProxy(AgentProxy const&) = delete;
    AgentProxy& operator=(AgentProxy const&) = delete;

    std::string const& socket() const { return m_socket; }
    int count(std::uint8_t type) const;
    int connections() const { return m_connections; }

private:
    void accept_loop();
    void relay(int client);

    std::string m_agent;
    TempDir m_folder;
    std::string m_socket;
    int m_listener { -1 };
    int m_stop { -1 };
    std::atomic<int> m_connections { 0 };
    mutable std::mutex m_mutex;
    std::map<std::uint8_t, int> m_counts;
    std::vector<int> m_clients; // Under m_mutex, shut down on stop.
    std::vector<std::thread> m_relays;
    std::thread m_thread;
    std::optional<std::string> m_saved;
};

}
