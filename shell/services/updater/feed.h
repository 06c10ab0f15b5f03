#pragma once

#include "shell/config/app_context.h"
#include "shell/services/updater/outcome.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvel::shell::updater {

inline constexpr char const* platform_key = "linux-x86_64";

// A newer version the feed offers for this platform.
struct Offer {
    std::string version;
    std::string date;
    std::string notes;
    std::string url;
    std::string signature;
};

// Reads the feed {"version", "notes", "pub_date", "platforms": {"linux-x86_64": {"url",
// "signature"}}}. Nothing when its version is not newer than `current`.
Outcome<std::optional<Offer>> read_feed(std::string_view text, SemanticVersion const& current);

}
