#pragma once

#include "core/error/result.h"
#include "core/recycle/trashed.h"
#include "core/util/fd.h"

#include <memory>
#include <string>
#include <vector>

namespace korvel::recycle {

// Moves a trashed item back to where it was, by one rename that never replaces anything (an
// empty folder included), then removes its ".trashinfo" file. Fails with AlreadyExists of
// `original` when something is there, Other when `token` is not an item of a trash's "files"
// folder or `original` names no place, and the rename's error with `original` as its path.
Result<void> put_back(Trashed const& item);

// As put_back, for many items one after another: the Trash's folders of the last item stay open,
// so that a batch out of one Trash opens them once. The folder an item goes back to is opened for
// each item: it may have moved meanwhile, and the item goes where its path says or nowhere.
//
// The records of the items put back are removed by remove_records, or when the PutBack goes.
// Until then each keeps its name taken in the Trash, so no other item is trashed under it. On a
// file system that frees each small file's block slowly the records are most of a batch's time:
// a caller can answer once the items are back and drop the PutBack afterwards.
class PutBack {
public:
    PutBack() = default;
    PutBack(PutBack const&) = delete;
    PutBack& operator=(PutBack const&) = delete;
    ~PutBack() { remove_records(); }

    Result<void> operator()(Trashed const& item);
    void remove_records();

private:
    struct Folder {
        std::string path;
        std::shared_ptr<Fd> fd;
    };
    struct Record {
        std::shared_ptr<Fd> info;
        std::string name;
    };
    // The folder at `path` open, or an invalid fd with errno set.
    static int open_folder(Folder& folder, std::string const& path, int flags);

    Folder m_files;
    Folder m_info;
    std::vector<Record> m_records;
};

}
