// What the desktop window's web process extension reads of a listing answer: any text either
// answers nothing or columns that fit together, every index within them.
#include "shell/hosts/listing_columns.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto columns = korvel::shell::listing_columns(text);
    if (!columns)
        return 0;
    auto count = columns->count();
    check(columns->starts.size() == count + 1 && columns->flags.size() == count);
    check(columns->extension.size() == count && columns->size.size() == count && columns->modified.size() == count
        && columns->created.size() == count);
    check(columns->odd_indices.size() == columns->odd_paths.size());
    for (auto index : columns->odd_indices)
        check(index < count);
    for (std::size_t i = 0; i < count; ++i) {
        check(columns->starts[i] < columns->starts[i + 1]);
        check(columns->extension[i] < columns->extensions.size());
        check(columns->kind[i] < 4 && columns->flags[i] < 8);
    }
    check(columns->rest.size() <= text.size());
    return 0;
}
