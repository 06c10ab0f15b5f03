#pragma once

#include "shell/services/updater/feed.h"
#include "shell/services/updater/minisign.h"
#include "shell/services/updater/outcome.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace korvel::shell::updater {

inline constexpr std::uint64_t max_download_bytes = 512ull * 1024 * 1024;

// Why the program's folder can't take an update, checked before anything is downloaded.
std::optional<Failure> install_folder_problem(std::string const& installed_program);

struct InstallRequest {
    Offer offer;
    std::string installed_program;
    std::string public_key;
    std::string ca_file;
    std::function<void(std::optional<std::uint64_t>)> on_start;
    std::function<void(std::uint64_t)> on_progress;
};

// Downloads the offer into a new file beside the installed program, checks it against the built-in
// key, and only then makes it executable and moves it over the program. Any failure leaves the
// program as it was and no temporary file behind.
Outcome<Done> download_and_install(InstallRequest const& request);

}
