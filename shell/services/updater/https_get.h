#pragma once

#include "shell/services/updater/outcome.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace korvel::shell::updater {

struct HttpsGet {
    std::string url;
    // A PEM file of trust roots in place of the system's; empty for the system's.
    std::string ca_file;
    std::uint64_t max_bytes { 0 };
    // Called once, before the first chunk, with the announced length, if any.
    std::function<void(std::optional<std::uint64_t>)> on_start;
    // Each chunk of the body; false stops the transfer with `Failure`'s reason kept.
    std::function<Outcome<Done>(std::span<char const>)> on_chunk;
};

// A GET over HTTPS only, the request and every redirect, with the certificate and host checked,
// a 15-second connect limit and a low-speed limit. Anything but status 200 is a failure.
Outcome<Done> https_get(HttpsGet const& request);

}
