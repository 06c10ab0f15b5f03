// A .minisig text from the feed, read, then checked against a fixed key and file hash; the same
// bytes are also read as the configuration's public key.
#include "shell/services/updater/minisign.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace korvel::shell::updater;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    (void)parse_public_key(text);
    auto signature = parse_signature(text);
    if (!signature.ok())
        return 0;
    PublicKey key;
    key.key_id = signature.value().key_id;
    std::array<std::uint8_t, 64> const hash {};
    (void)verify(key, signature.value(), hash, "korvel 0.1.2 linux-x86_64");
    return 0;
}
