#include "core/ops/engine.h"
#include "core/ops/twin_walk.h"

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

// Makes the target folder and opens both sides. The target takes its final mode only once it is
// whole, so a part can be filled and, if need be, removed again.
Result<FolderPair> start_folder(ItemAt const& source, ItemAt const& target)
{
    if (::mkdirat(target.folder, target.name.c_str(), 0777) != 0)
        return error_from_io(target.path(), errno);
    auto from = TRY(open_and_list(source));
    // O_NOFOLLOW: a link swapped in for the folder just made is refused, never written through.
    auto to = TRY(open_folder_at(target));
    return FolderPair { std::move(from.fd), std::move(to), std::move(from.names) };
}

class CopyVisitor final : public TwinVisitor {
public:
    explicit CopyVisitor(RunState& state) : m_state(state) { }

    Result<std::optional<FolderPair>> visit(ItemAt const& source, ItemAt const& target, struct stat const& metadata) override
    {
        m_state.set_current_item(source.name);
        if (!S_ISDIR(metadata.st_mode)) {
            TRY(copy_leaf(m_state, source, target, metadata));
            return std::optional<FolderPair>();
        }
        return std::optional<FolderPair>(TRY(start_folder(source, target)));
    }
    void leave(FolderStack const&, FolderStack const& to, struct stat const& metadata) override
    {
        ::fchmod(to.folder(), metadata.st_mode & 01777);
        copy_times(to.folder(), metadata);
        m_state.add_done(0, 1);
    }
    void left(int, std::string const&) override { }

private:
    RunState& m_state;
};

// Copies a folder and everything in it, at any depth. A child's failure is recorded under its
// path and the copy goes on.
Result<void> copy_folder(RunState& state, ItemAt const& source, ItemAt const& target, struct stat const& metadata)
{
    auto top = TRY(start_folder(source, target));
    CopyVisitor visitor(state);
    return walk_twins(state, std::move(top), source, target, metadata, visitor);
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
