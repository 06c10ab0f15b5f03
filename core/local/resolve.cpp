/*
 * Turns typed text into a folder to show and perhaps an item to select. The text is made into one
 * normalized path before the disk is asked about it, and a final stat decides between folder and
 * item. The helpers above resolve_location work on text alone, except for finding the home folder.
 */
#include "core/local/resolve.h"

#include "core/util/path.h"
#include "core/util/shown_path.h"
#include "core/util/utf8.h"
#include "core/util/white_space.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvel {

namespace {

constexpr std::size_t user_lookup_buffer_size = 4096;

// HOME when set and not empty, else the user database's home folder of this process's user.
std::optional<std::string> home_folder()
{
    if (char const* home = std::getenv("HOME"); home && *home)
        return std::string(home);
    // The strings that record points to live in this buffer, so the folder is copied out before it
    // goes.
    std::vector<char> buffer(user_lookup_buffer_size, 0);
    struct passwd record { };
    struct passwd* found = nullptr;
    // A user without an entry gives 0 with found still null, so both are checked.
    if (::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir
        || !*found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

std::string join_to(std::string_view base, std::string_view text)
{
    if (!text.empty() && text.front() == '/')
        return std::string(text);
    std::string joined(base);
    if (!joined.empty() && joined.back() != '/')
        joined += '/';
    joined += text;
    return joined;
}

std::string expand_home(std::string_view text)
{
    bool alone = text == "~";
    bool below = text.starts_with("~/");
    // Text such as "~bob" is left as it is and counts as an ordinary name.
    if (!alone && !below)
        return std::string(text);
    auto home = home_folder();
    if (!home)
        return std::string(text);
    if (alone)
        return *home;
    return join_to(*home, text.substr(2));
}

// The path without its last component: "/a" gives "/", "a" gives "".
std::string parent_of_normalized(std::string const& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return { };
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

}

std::string normalize_lexically(std::string_view path)
{
    bool absolute = !path.empty() && path.front() == '/';
    auto parts = lexical_parts(path);
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out;
}

Result<Resolved> resolve_location(std::string_view typed, std::string_view base)
{
    auto text = trim_white_space(typed);
    if (text.empty())
        return Error::invalid_name("");
    // Home is expanded before joining: with HOME=/home/u, "~/x" becomes "/home/u/x", and being
    // absolute it makes join_to ignore base.
    auto normalized = normalize_lexically(join_to(base, expand_home(text)));
    TRY(check_no_nul(normalized));
    // Typed or pasted from what Korvel showed, a name that is not UTF-8 holds U+FFFD.
    auto path = TRY(real_path_of_shown(normalized));
    struct stat status { };
    // stat follows links, so a link to a folder opens as a folder, while a link to a file is
    // selected under its own name.
    if (::stat(path.c_str(), &status) != 0)
        return error_from_io(path, errno);
    if (S_ISDIR(status.st_mode))
        return Resolved { lossy_utf8(path), std::nullopt };
    // For a file "/a/b.txt", dir is "/a" and select is the full "/a/b.txt".
    return Resolved { lossy_utf8(parent_of_normalized(path)), lossy_utf8(path) };
}

}
