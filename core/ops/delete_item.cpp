#include "core/ops/engine.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvel::ops {

Result<void> delete_item(RunState& state, ItemAt const& item)
{
    if (state.is_cancelled())
        return Error::cancelled();
    state.set_current_item(item.path);
    auto st = TRY(stat_at(item));
    if (!S_ISDIR(st.st_mode)) {
        TRY(remove_entry_at(item));
        state.add_done(static_cast<std::uint64_t>(st.st_size), 1);
        return { };
    }
    auto folder = TRY(open_folder_at(item));
    auto names = TRY(list_names(folder.get(), item.path));
    for (auto const& name : names)
        TRY(delete_item(state, item.child(name, folder.get())));
    if (::unlinkat(item.folder, item.name.c_str(), AT_REMOVEDIR) != 0)
        return error_from_io(item.path, errno);
    state.add_done(0, 1);
    return { };
}

}
