#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvel::shell {

// One file of the interface, stored Brotli-compressed in the program.
struct EmbeddedAsset {
    std::string_view path; // "index.html", "assets/main-1a2b.js", "page/korvel.js"
    std::string_view mime_type;
    std::span<std::uint8_t const> brotli;
    std::size_t size; // Bytes once decompressed.
};

// Defined by the file that the build generates from ui/dist and shell/page.
std::span<EmbeddedAsset const> embedded_assets();

}
