#include "core/ops/engine.h"

#include "core/util/path.h"
#include "core/util/plain_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace korvel::ops {

namespace {

Measure measure_at(int folder, std::string const& name)
{
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return { 0, 1 };
    if (!S_ISDIR(st.st_mode))
        return { S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0, 1 };
    Fd child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child)
        return { 0, 1 };
    auto names = list_names(child.get(), name);
    if (names.is_error())
        return { 0, 1 };
    Measure total { 0, 1 };
    for (auto const& entry : names.value()) {
        auto part = measure_at(child.get(), entry);
        total.bytes += part.bytes;
        total.items += part.items;
    }
    return total;
}

}

Measure measure_path(std::string_view path)
{
    auto opened = open_item(path);
    if (opened.is_error())
        return { 0, 1 };
    return measure_at(opened.value().folder.get(), opened.value().item.name);
}

}
