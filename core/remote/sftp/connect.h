#pragma once

#include "core/remote/prompter.h"
#include "core/remote/sftp/auth.h"
#include "core/remote/sftp/connection.h"
#include "core/remote/url.h"
#include "core/runtime/blocking.h"

#include <cstdint>
#include <memory>
#include <string>

namespace korvel::remote::sftp {

// One logged-in SFTP session to one server, shared read-only by reference counting; the last
// holder's release ends the connection.
struct Sftp {
    RemoteUrl root;   // The location given, with the path "/".
    std::string user; // The user logged in as.
    std::string home; // Normalised; "/" when the server could not name it.
    std::string host_name; // The resolved host name and port actually used: two sessions of one
    std::uint16_t port { 22 }; // server share them.
    std::shared_ptr<Connection> connection; // The SSH connection and the SFTP session on it.
};

// Opens an SFTP session to the server of `url` (its path is ignored), asking through `prompter`.
Async<std::shared_ptr<Sftp const>> sftp_connect(LoginSettings settings, RemoteUrl url,
    std::shared_ptr<Prompter> prompter, ConnectLimits limits = { });

// "box" when the alias is the host name, else "box (10.0.0.5)".
std::string host_label(std::string_view host, std::string_view host_name);

}
