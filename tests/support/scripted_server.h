#pragma once

// An SSH server on libssh's server API for what OpenSSH's sshd cannot be made to do: accept
// "none", name odd method lists, ask keyboard-interactive questions of the test's choosing, fall
// silent or hang up at a chosen step, and answer REALPATH oddly. It serves each connection on
// 127.0.0.1 on a thread of its own and records what the clients asked.

#include "tests/support/temp_dir.h"

#include <libssh/libssh.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvel::test {

struct ScriptedServerOptions {
    // The host key: a private key file, or "" for an Ed25519 key made for this server.
    std::string host_key;
    // The methods named in every refusal (SSH_AUTH_METHOD_* bits). libssh cannot send an empty
    // list; SSH_AUTH_METHOD_HOSTBASED alone names none that a client of ours can use.
    int methods { SSH_AUTH_METHOD_PASSWORD };
    bool accept_none { false };
    std::optional<std::string> password; // Accepted by the "password" method.
    // Public key files whose keys are accepted by "publickey"; signatures only with these
    // algorithms when given (they are also the server-sig-algs it announces).
    std::vector<std::string> authorized_keys;
    std::string pubkey_algorithms;
    // Keyboard-interactive: every round asks these prompts (text, echo); after `rounds` rounds the
    // last answers are compared with `accepted_answers`.
    std::vector<std::pair<std::string, bool>> prompts;
    int rounds { 1 };
    std::vector<std::string> accepted_answers;

    // Where the server misbehaves: it never answers that step's request, or hangs up on it.
    enum class Step { none, auth, channel, subsystem, sftp };
    Step silent_at { Step::none };
    Step hang_up_at { Step::none };
    bool offer_sftp { true };
    // The answer to REALPATH "."; nothing answers it with a failure status.
    std::optional<std::string> home { "/home/test" };
    // Announces "limits@openssh.com" and then refuses the request, or closes the channel on it.
    enum class Limits { not_offered, refused, hang_up };
    Limits limits { Limits::not_offered };
};

class ScriptedServer {
public:
    explicit ScriptedServer(ScriptedServerOptions options = { });
    ~ScriptedServer();
    ScriptedServer(ScriptedServer const&) = delete;
    ScriptedServer& operator=(ScriptedServer const&) = delete;

    std::uint16_t port() const { return m_port; }
    // "[127.0.0.1]:port type base64" for a known_hosts file, with a line feed.
    std::string known_hosts_line() const;

    // Every authentication request so far, as "method user" ("none ann", "password ann",
    // "publickey ann", "keyboard-interactive ann"); answers are not recorded.
    std::vector<std::string> requests() const;
    // The answers of each keyboard-interactive round, in order.
    std::vector<std::vector<std::string>> answers() const;
    int connections() const { return m_connections; }
    // Connections accepted and not yet ended by either side.
    int open_connections() const;

private:
    void run();
    void serve(int fd);
    bool wait_until_gone(int fd);
    bool authorized(ssh_key key) const;
    void record(std::string request);

    ScriptedServerOptions m_options;
    TempDir m_folder;
    std::string m_host_key_pub;
    int m_listener { -1 };
    int m_stop { -1 };
    std::uint16_t m_port { 0 };
    std::atomic<int> m_connections { 0 };
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_mutex;
    std::vector<int> m_open; // Under m_mutex: the sockets of the connections being served.
    std::vector<std::string> m_requests;
    std::vector<std::vector<std::string>> m_answers;
    std::thread m_thread;
    std::vector<std::thread> m_sessions; // One per connection, joined by the destructor.
};

}
