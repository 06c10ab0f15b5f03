#pragma once

#include "core/error/result.h"
#include "core/recycle/trashed.h"
#include "core/util/fd.h"

#include <string>

namespace korvel::recycle {

// Moves a trashed item back to where it was, by one rename that never replaces anything (an
// empty folder included), then removes its ".trashinfo" file. Fails with AlreadyExists of
// `original` when something is there, Other when `token` is not an item of a trash's "files"
// folder or `original` names no place, and the rename's error with `original` as its path.
Result<void> put_back(Trashed const& item);

// As put_back, for many items one after another: the Trash's folders of the last item stay open,
// so that a batch out of one Trash opens them once. The folder an item goes back to is opened for
// each item: it may have moved meanwhile, and the item goes where its path says or nowhere.
class PutBack {
public:
    Result<void> operator()(Trashed const& item);

private:
    struct Folder {
        std::string path;
        Fd fd;
    };
    // The folder at `path` open, or an invalid fd with errno set.
    static int open_folder(Folder& folder, std::string const& path, int flags);

    Folder m_files;
    Folder m_info;
};

}
