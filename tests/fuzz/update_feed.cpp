// The update feed as a server sends it, read against a current version.
#include "shell/services/updater/feed.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace korvel::shell;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    static auto const current = SemanticVersion::parse("0.1.1").value();
    auto read = updater::read_feed(text, current);
    if (read.ok() && read.value()) {
        auto const& offer = *read.value();
        (void)SemanticVersion::parse(offer.version);
    }
    return 0;
}
