#pragma once

// Server fixtures for the remote tests: a real OpenSSH sshd on 127.0.0.1, an ssh-agent, key
// files made by ssh-keygen, and listeners that accept and say nothing. Everything lives in the
// fixture's temporary folder and goes with it.

#include "tests/support/temp_dir.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::test {

// Runs a program without a shell; true when it exits with status 0.
bool run_quietly(std::vector<std::string> const& argv, std::vector<std::string> const& environment = { });

// Makes an OpenSSH key pair at `path` (and `path`.pub) with ssh-keygen; "" for no passphrase.
void make_key(std::string const& path, std::string const& type = "ed25519", std::string const& passphrase = "",
    std::string const& comment = "korvel-test");

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_port();

// A TCP listener on 127.0.0.1 that never accepts: the kernel completes connections, nobody speaks.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    std::uint16_t port() const { return m_port; }
    // Connections completed so far and not yet counted.
    int take_connections();
    // Waits until a connection waits to be accepted, and leaves it waiting (its client hears
    // nothing). False when none came within `limit`.
    bool wait_for_connection(std::chrono::milliseconds limit);

private:
    int m_fd { -1 };
    std::uint16_t m_port { 0 };
};

struct SshdOptions {
    std::vector<std::string> config; // Extra sshd_config lines.
    // Passwords: checked through PAM by pam_exec against this text. Needs root (a PAM service file).
    std::optional<std::string> password;
    std::string sftp_subsystem { "internal-sftp" }; // "" leaves the subsystem out.
};

// OpenSSH's sshd in the foreground on a free port of 127.0.0.1, logging at DEBUG1 into log().
// It runs through a link with a test-only name so that PAM looks at our own service file, which
// goes when the server does. Needs root: check can_run() first and skip with why_not().
class Sshd {
public:
    static bool can_run();
    static std::string why_not();

    explicit Sshd(SshdOptions options = { });
    ~Sshd();
    Sshd(Sshd const&) = delete;
    Sshd& operator=(Sshd const&) = delete;

    std::uint16_t port() const { return m_port; }
    // "[127.0.0.1]:port ssh-ed25519 AAAA…" for a known_hosts file.
    std::string known_hosts_line() const;
    std::string host_key_pub() const;
    void authorize(std::string const& pub_path);
    std::string log() const;
    // Stops (SIGSTOP) or resumes every per-connection process of the server.
    void freeze_sessions(bool frozen);
    // Ends every per-connection process, as a dropped network would end the connections.
    void kill_sessions();
    // The per-connection processes running now.
    int session_count() const;
    // Bytes that clients have sent and the server has not read yet, over all its connections.
    std::size_t unread_bytes() const;
    // Connects once, says nothing and waits until the server has logged the connection, so that
    // any connection made before it has been logged too.
    void probe();

    TempDir& folder() { return m_folder; }

private:
    static std::string config_text(SshdOptions const& options, std::string const& dir, std::uint16_t port);
    // Starts sshd and waits until it listens; leaves m_pid at -1 when its port was taken.
    void start(std::string const& program);
    void signal_below_listener(int signal);
    std::vector<int> session_pids() const;

    static inline int s_started { 0 };
    TempDir m_folder;
    std::uint16_t m_port { 0 };
    pid_t m_pid { -1 };
    std::string m_pam_file;
};

// An ssh-agent on a socket in its own folder; SSH_AUTH_SOCK is set while it lives.
class SshAgent {
public:
    SshAgent();
    ~SshAgent();
    void add(std::string const& key_path);
    std::string const& socket() const { return m_socket; }

private:
    TempDir m_folder;
    std::string m_socket;
    pid_t m_pid { -1 };
    std::optional<std::string> m_saved;
};

}
