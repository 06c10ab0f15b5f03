// A replacement template filled in from a match. The first byte says which groups took part.
#include "core/rename/replacement_template.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    unsigned taking_part = data[0];
    std::string_view replacement(reinterpret_cast<char const*>(data) + 1, size - 1);
    // An empty text is still a group that took part, unlike one that is reset below. With a first
    // byte of 5, bits 0 and 2 keep "whole" and "two", and the other three are reset.
    std::vector<std::optional<std::string_view>> groups { "whole", "one", "two", "3", "" };
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (!(taking_part & (1u << i)))
            groups[i].reset();
    }
    std::map<std::string, int> const names { { "name", 1 }, { "x_2", 2 }, { "9", 3 } };
    std::string out = "kept";
    rename::expand_replacement(out, replacement, { groups, names });
    // The expansion may only append: what the caller already had in the output must still be in
    // front.
    if (out.compare(0, 4, "kept") != 0)
        __builtin_trap();
    return 0;
}
