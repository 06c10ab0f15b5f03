#pragma once

#include "shell/assets/embedded.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvel::shell {

// Finds a built-in file by its path inside the interface ("index.html", "assets/x.js"); a leading
// "/" is ignored. Answers nothing for an unknown path.
EmbeddedAsset const* find_asset(std::string_view path);

// The file's bytes, decompressed; nothing when the stored data is damaged.
std::optional<std::string> decompress_asset(EmbeddedAsset const& asset);

}
