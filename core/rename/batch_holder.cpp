#include "core/rename/batch_holder.h"

#include "core/local/local_path.h"
#include "core/rename/batch_paths.h"

namespace korvel::rename {

std::optional<std::size_t> batch_holder(std::string const& target, std::size_t self,
    std::span<std::size_t const> candidates, std::function<std::string const&(std::size_t)> const& source,
    FolderNames& names)
{
    std::optional<std::size_t> holder;
    bool self_is_candidate = false;
    // Where the volume finds several items of the batch under the target (case variants of one
    // name that it folds alike), the item itself is taken: any choice refuses to replace.
    for (auto candidate : candidates) {
        self_is_candidate = self_is_candidate || candidate == self;
        if ((!holder || candidate == self) && is_own_name(source(candidate), target, names))
            holder = candidate;
    }
    if (!holder && !self_is_candidate && is_own_name(source(self), target, names))
        holder = self;
    return holder;
}

std::string listed_holder(std::string const& target, FolderNames& names)
{
    auto folder = item_folder(target);
    auto name = item_name(target);
    if (!folder || !name)
        return target;
    auto const* listed = names.of(*folder);
    if (!listed || listed->contains(std::string(*name)))
        return target;
    auto folder_text = folder_key(*folder);
    auto key = name_key(folder_text, *name);
    std::optional<std::string> found;
    for (auto const& other : *listed) {
        if (name_key(folder_text, other) != key)
            continue;
        if (found)
            return target;
        found = other;
    }
    return found ? local_join(*folder, *found) : target;
}

}
