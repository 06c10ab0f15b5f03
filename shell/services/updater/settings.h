#pragma once

#include "shell/config/app_context.h"

#include <string>

namespace korvel::shell::updater {

struct UpdaterSettings {
    std::string endpoint;
    std::string public_key;
    // Trust roots in place of the system's; empty for the system's.
    std::string ca_file;
};

// The built-in "updater" settings. KORVEL_UPDATE_ENDPOINT replaces the endpoint (a foreign feed
// still needs our signature). Only the test build reads KORVEL_UPDATE_PUBKEY and
// KORVEL_UPDATE_CA_FILE: anyone who could set them could otherwise sign updates.
UpdaterSettings updater_settings(Configuration const& config);

}
