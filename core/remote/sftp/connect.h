#pragma once

#include "core/remote/prompter.h"
#include "core/remote/sftp/auth.h"
#include "core/remote/sftp/connection.h"
#include "core/remote/sftp/sftp_fs.h"
#include "core/remote/url.h"
#include "core/runtime/blocking.h"

#include <cstdint>
#include <memory>
#include <string>

namespace korvel::remote::sftp {

// Opens an SFTP session to the server of `url` (its path is ignored), asking through `prompter`.
Async<std::shared_ptr<Sftp>> sftp_connect(LoginSettings settings, RemoteUrl url,
    std::shared_ptr<Prompter> prompter, ConnectLimits limits = { });

// "box" when the alias is the host name, else "box (10.0.0.5)".
std::string host_label(std::string_view host, std::string_view host_name);

}
