#pragma once

#include "core/error/error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace korvel::remote::sftp {

// The server's STATUS answer to a request that did not succeed.
struct StatusFailure {
    std::uint32_t code { 0 };
    std::string message;
};

// No packet from the server for the whole request time-out while the request was outstanding.
struct TimeoutFailure { };

// A failure of the client itself: "I/O: {}", "Limit exceeded: {}", "Unexpected packet" or the
// description of a protocol fault.
struct ClientFailure {
    std::string text;
};

// The requester stopped waiting (its job was stopped); the answer, if one comes, is dropped.
struct AbandonedFailure { };

using SftpFailure = std::variant<StatusFailure, TimeoutFailure, ClientFailure, AbandonedFailure>;

// "Ok", "Eof", … "Operation unsupported" for the codes of version 3; the number otherwise.
std::string status_name(std::uint32_t code);

// The core Error of a failed request on `server_path`.
Error sftp_error(std::string_view server_path, SftpFailure const& failure);

}
