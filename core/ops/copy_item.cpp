#include "core/ops/engine.h"

#include "core/util/utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvel::ops {

namespace {

Result<void> copy_folder(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata)
{
    if (::mkdirat(target.folder, target.name.c_str(), 0777) != 0)
        return error_from_io(target.path, errno);
    auto from = TRY(open_folder_at(source));
    auto to = TRY(open_folder_at(target));
    auto names = TRY(list_names(from.get(), source.path));
    for (auto const& name : names) {
        if (state.is_cancelled())
            return Error::cancelled();
        auto child = source.child(name, from.get());
        auto child_metadata = stat_at(child);
        if (child_metadata.is_error()) {
            state.record_error(child.path, child_metadata.error());
            continue;
        }
        auto copied = copy_item(state, child, target.child(name, to.get()), child_metadata.value());
        TRY(state.record_item_result(child.path, std::move(copied)));
    }
    ::fchmod(to.get(), metadata.st_mode & 01777);
    copy_times(to.get(), metadata);
    state.add_done(0, 1);
    return { };
}

Result<std::string> read_link_at(ItemAt const& item, std::size_t hint)
{
    std::string text(hint + 1, '\0');
    while (true) {
        auto length = ::readlinkat(item.folder, item.name.c_str(), text.data(), text.size());
        if (length < 0)
            return error_from_io(item.path, errno);
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

Result<void> copy_link(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata)
{
    auto text = TRY(read_link_at(source, static_cast<std::size_t>(metadata.st_size)));
    if (::symlinkat(text.c_str(), target.folder, target.name.c_str()) != 0)
        return error_from_io(target.path, errno);
    state.add_done(0, 1);
    return { };
}

}

Result<void> copy_item(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata)
{
    if (state.is_cancelled())
        return Error::cancelled();
    state.set_current_item(source.path);
    if (S_ISDIR(metadata.st_mode))
        return copy_folder(state, source, target, metadata);
    if (S_ISLNK(metadata.st_mode))
        return copy_link(state, source, target, metadata);
    if (S_ISREG(metadata.st_mode))
        return copy_file(state, source, target, metadata);
    // Opening a pipe or a device could wait without end, and copying one makes no sense.
    return Error::other("\u201C" + lossy_utf8(source.path) + "\u201D is a special file and can\u2019t be copied");
}

}
