/*
 * Finds built-in files by a linear search of the embedded table and unpacks them whole into
 * memory.
 */
#include "shell/assets/assets.h"

#include <brotli/decode.h>

namespace korvel::shell {

EmbeddedAsset const* find_asset(std::string_view path)
{
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    if (path.empty())
        return nullptr;
    for (auto const& asset : embedded_assets()) {
        if (asset.path == path)
            return &asset;
    }
    return nullptr;
}

std::optional<std::string> decompress_asset(EmbeddedAsset const& asset)
{
    std::string out(asset.size, '\0');
    // Goes in as the room in out and comes back as the bytes written; a shorter result is refused
    // too, since out would keep trailing zeros.
    std::size_t size = asset.size;
    auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
        reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size)
        return std::nullopt;
    return out;
}

}
