#pragma once

#include "core/util/sys_result.h"

#include <dirent.h>

#include <memory>

namespace korvel {

// A folder open for reading its names; closed when dropped.
class OpenFolder {
public:
    // Opens the folder at `path`, following a link to a folder. Fails with the system's errno
    // (ENOTDIR for a file).
    static SysResult<OpenFolder> open(char const* path);

    int fd() const { return ::dirfd(m_dir.get()); }
    // The folder's next item ("." and ".." included), or null after the last. A failure to read
    // on (the file system lost the folder) answers its errno.
    SysResult<dirent*> next();
    // Reads the folder's own metadata again from its file system, past any cache (a network file
    // system asks its server): fails once the folder can no longer be reached.
    SysResult<void> look_afresh() const;

private:
    struct Closer {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    explicit OpenFolder(DIR* dir) : m_dir(dir) { }
    std::unique_ptr<DIR, Closer> m_dir;
};

}
