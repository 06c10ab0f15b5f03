// Server locations: whatever parses must print as a text that parses back to the same location,
// and normalising a path twice changes nothing.
#include "core/remote/url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace korvel::remote;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto normal = normalize(text);
    if (normalize(normal) != normal)
        __builtin_trap();
    auto parsed = RemoteUrl::parse(text);
    if (parsed.is_error())
        return 0;
    auto const& url = parsed.value();
    auto again = RemoteUrl::parse(url.location());
    if (again.is_error() || !(again.value() == url))
        __builtin_trap();
    auto server = RemoteUrl::parse(url.server());
    if (server.is_error() || !(server.value().with_path(url.path) == url))
        __builtin_trap();
    // The top and the deepest segment: parsing all of them would be quadratic in the path.
    auto segments = url.segments();
    if (RemoteUrl::parse(segments.front().path).is_error() || RemoteUrl::parse(segments.back().path).is_error())
        __builtin_trap();
    if (auto parent = url.parent(); parent && RemoteUrl::parse(*parent).is_error())
        __builtin_trap();
    (void)url.join("child");
    return 0;
}
