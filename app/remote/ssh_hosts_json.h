#pragma once

#include "core/ssh_config/ssh_config.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace korvel {

// [{"alias", "hostName", "user", "port", "identityFiles", "identitiesOnly", "proxyJump"}, ...]
nlohmann::ordered_json ssh_hosts_to_json(std::vector<ssh_config::HostConfig> const& hosts);

}
