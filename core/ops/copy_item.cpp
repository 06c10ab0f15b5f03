#include "core/ops/engine.h"
#include "core/ops/folder_stack.h"

#include "core/util/utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvel::ops {

namespace {

Result<std::string> read_link_at(ItemAt const& item, std::size_t hint)
{
    std::string text(hint + 1, '\0');
    while (true) {
        auto length = ::readlinkat(item.folder, item.name.c_str(), text.data(), text.size());
        if (length < 0)
            return error_from_io(item.path(), errno);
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
        return error_from_io(target.path(), errno);
    state.add_done(counted_bytes(metadata), 1);
    return { };
}

// Copies an item that is not a folder.
Result<void> copy_leaf(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata)
{
    if (S_ISLNK(metadata.st_mode))
        return copy_link(state, source, target, metadata);
    if (S_ISREG(metadata.st_mode))
        return copy_file(state, source, target, metadata);
    // Opening a pipe or a device could wait without end, and copying one makes no sense.
    return Error::other("\u201C" + lossy_utf8(source.path()) + "\u201D is a special file and can\u2019t be copied");
}

// One folder being copied: its source and its new target, open, and the names still to copy.
struct FolderCopy {
    Fd from;
    Fd to;
    std::vector<std::string> names;
};

// Makes the target folder and opens both sides. The target takes its final mode only once it is
// whole, so a part can be filled and, if need be, removed again.
Result<FolderCopy> start_folder(ItemAt const& source, ItemAt const& target)
{
    if (::mkdirat(target.folder, target.name.c_str(), 0777) != 0)
        return error_from_io(target.path(), errno);
    auto from = TRY(open_and_list(source));
    // O_NOFOLLOW: a link swapped in for the folder just made is refused, never written through.
    auto to = TRY(open_folder_at(target));
    return FolderCopy { std::move(from.fd), std::move(to), std::move(from.names) };
}

void finish_folder(RunState& state, int target, struct stat const& metadata)
{
    ::fchmod(target, metadata.st_mode & 01777);
    copy_times(target, metadata);
    state.add_done(0, 1);
}

// Copies a folder and everything in it with an explicit stack, so any depth fits. A child's
// failure is recorded under its path and the copy goes on.
Result<void> copy_folder(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata)
{
    auto top = TRY(start_folder(source, target));
    FolderStack from(std::move(top.from), source.path());
    FolderStack to(std::move(top.to), target.path());
    struct Level {
        std::vector<std::string> names;
        std::size_t next;
        struct stat metadata;
    };
    std::vector<Level> levels;
    levels.push_back(Level { std::move(top.names), 0, metadata });
    while (true) {
        auto& level = levels.back();
        if (level.next == level.names.size()) {
            finish_folder(state, to.folder(), level.metadata);
            levels.pop_back();
            if (levels.empty())
                return { };
            TRY(from.pop());
            TRY(to.pop());
            continue;
        }
        auto name = std::move(level.names[level.next++]);
        if (state.is_cancelled())
            return Error::cancelled();
        auto child = from.item(name);
        auto child_metadata = stat_at(child);
        if (child_metadata.is_error()) {
            state.record_error(child.path(), child_metadata.error());
            continue;
        }
        state.set_current_item(child.name);
        auto child_target = to.item(name);
        if (!S_ISDIR(child_metadata.value().st_mode)) {
            TRY(state.record_item_result(child, copy_leaf(state, child, child_target, child_metadata.value())));
            continue;
        }
        auto started = start_folder(child, child_target);
        if (started.is_error()) {
            TRY(state.record_item_result(child, started.release_error()));
            continue;
        }
        from.push(std::move(started.value().from), name);
        to.push(std::move(started.value().to), name);
        levels.push_back(Level { std::move(started.value().names), 0, child_metadata.value() });
    }
}

}

Result<void> copy_item(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata)
{
    if (state.is_cancelled())
        return Error::cancelled();
    state.set_current_item(source.name);
    if (S_ISDIR(metadata.st_mode))
        return copy_folder(state, source, target, metadata);
    return copy_leaf(state, source, target, metadata);
}

}
