/*
 * Finds and reads the files that Include lines name. An argument is made into an absolute path,
 * which either stands for itself or, with a wildcard in its last component, is matched against the
 * names in its folder. Reading is a separate step that answers nothing on failure, so the parser
 * simply goes on without that file.
 */
#include "core/ssh_config/include_files.h"

#include "core/ssh_config/ssh_config.h"
#include "core/util/fd.h"
#include "core/util/read_whole.h"
#include "core/util/utf8.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::ssh_config {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// stat follows links, so a link to a regular file counts and a dangling one does not.
bool is_regular_file(std::string const& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> matching_files(std::string_view folder, std::string_view name_pattern)
{
    std::string folder_path = folder.empty() ? std::string("/") : std::string(folder);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder_path.c_str()));
    if (!dir)
        return { };
    std::vector<std::string> names;
    while (auto* item = ::readdir(dir.get())) {
        std::string_view name = item->d_name;
        if (name == "." || name == "..")
            continue;
        // Only the comparison uses the lossy text; the raw name is kept, since the file must be
        // opened by its exact bytes.
        if (!wildcard_match(name_pattern, lossy_utf8(name)))
            continue;
        if (is_regular_file(join_path(folder_path, name)))
            names.emplace_back(name);
    }
    // readdir gives no dependable order, and the first value of most settings wins in resolve(),
    // so the order of files can change the result.
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    for (auto const& name : names)
        paths.push_back(join_path(folder_path, name));
    return paths;
}

}

std::string join_path(std::string_view base, std::string_view relative)
{
    std::string joined(base);
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    joined += relative;
    return joined;
}

std::vector<std::string> include_paths(std::string_view argument, std::string_view home)
{
    auto expanded = expand_tilde(argument, home);
    std::string path = expanded.starts_with('/') ? expanded : join_path(join_path(home, ".ssh"), expanded);
    auto slash = path.rfind('/');
    auto name = std::string_view(path).substr(slash + 1);
    if (name.find_first_of("*?") == std::string_view::npos)
        return { path };
    return matching_files(std::string_view(path).substr(0, slash), name);
}

std::optional<std::string> read_config_file(std::string const& path)
{
    // Non-blocking open: a FIFO or device in the place of a configuration file must not hang us.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.is_valid())
        return std::nullopt;
    struct stat st { };
    // Checked on the open descriptor, so the answer is about the very file that is read next, even
    // if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    auto text = read_whole(fd.get());
    if (!text || !is_valid_utf8(*text))
        return std::nullopt;
    return text;
}

}
