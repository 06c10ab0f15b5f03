/*
 * Fills the updater's settings from the configuration first and then from environment variables,
 * so the later source wins. A configuration value of the wrong type is passed over and leaves its
 * field empty.
 */
#include "shell/services/updater/settings.h"

#include <cstdlib>

namespace korvel::shell::updater {

namespace {

// A variable that is set but empty counts as unset.
char const* environment(char const* name)
{
    auto* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}

UpdaterSettings updater_settings(Configuration const& config)
{
    UpdaterSettings settings;
    if (config.plugins.is_object() && config.plugins.contains("updater")) {
        auto const& updater = config.plugins["updater"];
        // Only the first endpoint is used. Each step is tested first because const lookups of
        // absent keys are undefined in nlohmann::json.
        if (updater.contains("endpoints") && updater["endpoints"].is_array() && !updater["endpoints"].empty()
            && updater["endpoints"][0].is_string())
            settings.endpoint = updater["endpoints"][0].get<std::string>();
        if (updater.contains("pubkey") && updater["pubkey"].is_string())
            settings.public_key = updater["pubkey"].get<std::string>();
    }
    if (auto* endpoint = environment("KORVEL_UPDATE_ENDPOINT"))
        settings.endpoint = endpoint;
#if defined(KORVEL_TEST_OVERRIDES)
    if (auto* key = environment("KORVEL_UPDATE_PUBKEY"))
        settings.public_key = key;
    if (auto* ca_file = environment("KORVEL_UPDATE_CA_FILE"))
        settings.ca_file = ca_file;
#endif
    return settings;
}

}
