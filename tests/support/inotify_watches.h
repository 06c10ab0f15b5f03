#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace korvel::test {

// The inotify watches the process holds, read from the kernel's record of each inotify descriptor.
inline int inotify_watches()
{
    int watches = 0;
    for (auto const& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code failed;
        if (std::filesystem::read_symlink(fd.path(), failed) != "anon_inode:inotify")
            continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        for (std::string line; std::getline(info, line);)
            watches += line.starts_with("inotify wd:");
    }
    return watches;
}

}
