#pragma once

// A connector for registry tests: no network, counted attempts, a chosen delay, a gate that
// holds attempts until opened, and failures on demand.

#include "core/remote/registry.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace korvel::test {

class FakeConnector final : public remote::Connector {
public:
    Async<remote::SftpSession> connect(remote::sftp::LoginSettings settings, remote::RemoteUrl url,
        std::shared_ptr<remote::Prompter> prompter) override;
    bool is_open(remote::sftp::Sftp const& session) const override;
    void close(remote::sftp::Sftp const& session) override;

    // Makes an open session's connection end, as a dropped network would.
    void kill(remote::sftp::Sftp const& session);

    int attempts() const { return m_attempts; }
    int closes() const { return m_closes; }
    std::vector<std::string> servers_tried() const;
    int waiting() const { return m_waiting; }

    // While shut, attempts wait (counted in waiting()) until open_gate().
    void shut_gate() { m_gate_open = false; }
    void open_gate() { m_gate_open = true; }
    // The next attempts fail with these errors, in order.
    void fail_next(Error error);

    std::string user { "deploy" }; // Logged in as, when the location names nobody.
    std::string home { "/home/deploy" };
    std::chrono::milliseconds delay { 20 };

private:
    std::atomic<int> m_attempts { 0 };
    std::atomic<int> m_closes { 0 };
    std::atomic<int> m_waiting { 0 };
    std::atomic<bool> m_gate_open { true };
    mutable std::mutex m_mutex;
    std::deque<Error> m_failures;
    std::set<remote::sftp::Sftp const*> m_closed;
    std::vector<remote::SftpSession> m_made; // Kept, so no address is reused for a new session.
    std::vector<std::string> m_servers;
};

}
