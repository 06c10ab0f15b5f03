#pragma once

#include "core/error/error.h"
#include "core/remote/prompter.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace korvel::remote::sftp {

// Why a server's key was refused.
struct Declined {
    bool operator==(Declined const&) const = default;
};
struct Certificate {
    bool operator==(Certificate const&) const = default;
};
struct Changed {
    std::string shows;     // The fingerprint the server shows now.
    std::uint64_t line { 0 }; // The known_hosts line that disagrees, from 1.
    bool operator==(Changed const&) const = default;
};
struct Revoked {
    bool operator==(Revoked const&) const = default;
};
struct Unreadable {
    bool operator==(Unreadable const&) const = default;
};
using HostKeyOutcome = std::variant<Declined, Certificate, Changed, Revoked, Unreadable>;

// The reason of a refusal, shared between one connection attempt and its HostCheck.
class OutcomeSlot {
public:
    void record(HostKeyOutcome outcome);
    // Takes the recorded reason out, leaving the slot empty.
    std::optional<HostKeyOutcome> take();

private:
    std::mutex m_mutex;
    std::optional<HostKeyOutcome> m_outcome;
};

// Nothing without an outcome; else Other with the message that tells the user why.
std::optional<Error> host_key_error(std::string_view label, std::uint16_t port, std::optional<HostKeyOutcome> outcome);

// Checks the key a server presents in its handshake against ~/.ssh/known_hosts (read anew each
// time): a recorded key is accepted, another key of the same type refuses the connection, a key
// the file does not know is put to the user and, when trusted, appended. Host certificates and
// revoked keys are refused. Each refusal leaves its reason in `outcome`.
class HostCheck {
public:
    HostCheck(std::string host, std::uint16_t port, std::string label, std::string known_hosts,
        std::shared_ptr<Prompter> prompter, std::shared_ptr<OutcomeSlot> outcome);

    // For a thread that may block (a connection's I/O thread). True to go on with the handshake.
    bool check_server_key_blocking(std::string_view key_blob);
    // For a coroutine: the file work runs on the blocking pool and the question is awaited, so
    // no worker thread waits. The HostCheck must outlive the await.
    boost::asio::awaitable<bool> check_server_key(std::string key_blob);

    void record(HostKeyOutcome outcome);

private:
    struct Verdict {
        std::optional<bool> decided; // Unset: the user must be asked.
        std::string key_type;
        std::string fingerprint;
    };
    Verdict judge(std::string_view key_blob);
    bool settle(bool trusted, std::string_view key_blob);

    std::string m_host;
    std::uint16_t m_port;
    std::string m_label;
    std::string m_known_hosts;
    std::shared_ptr<Prompter> m_prompter;
    std::shared_ptr<OutcomeSlot> m_outcome;
};

}
