/*
 * Walks a tree with one list of unvisited names per open folder, taken from the back, beside a
 * folder stack that moves with it. The callback sees a folder before anything inside it, and
 * errors shorten the walk instead of being returned.
 */
#include "core/ops/walk_below.h"

#include "core/ops/folder_stack.h"

namespace korvel::ops {

void walk_below(Fd top, std::string path, std::function<void(struct stat const*)> const& visit)
{
    auto names = list_names(top.get(), path);
    if (names.is_error())
        return;
    FolderStack folders(std::move(top), std::move(path));
    std::vector<std::vector<std::string>> pending;
    pending.push_back(names.release_value());
    while (true) {
        if (pending.back().empty()) {
            pending.pop_back();
            // A folder above that moved away meanwhile ends the walk with what it counted.
            if (pending.empty() || folders.pop().is_error())
                return;
            continue;
        }
        auto name = std::move(pending.back().back());
        pending.back().pop_back();
        auto child = folders.item(name);
        auto metadata = stat_at(child);
        if (metadata.is_error()) {
            visit(nullptr);
            continue;
        }
        visit(&metadata.value());
        if (!S_ISDIR(metadata.value().st_mode))
            continue;
        auto opened = open_and_list(child);
        if (opened.is_error())
            continue;
        // Both pushes come only after the folder is open and listed, so the last list in pending
        // always belongs to the stack's current folder.
        folders.push(std::move(opened.value().fd), name);
        pending.push_back(std::move(opened.value().names));
    }
}

}
