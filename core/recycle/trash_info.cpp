/*
 * Turns an item's path and deletion time into the text of a trash record, and gets the path back
 * out of such text. Writing escapes the path byte by byte, so a newline or "%" in a name can't
 * break the line format. Reading takes two steps: the file is loaded through the open "info"
 * folder, then its lines are searched and the value unescaped.
 */
#include "core/recycle/trash_info.h"

#include "core/util/fd.h"
#include "core/util/hex.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::recycle {

namespace {

bool is_kept(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '/':
    case '-':
    case '_':
    case '.':
    case '~':
        return true;
    default:
        return false;
    }
}

std::string format_local_time(std::time_t when)
{
    std::tm local { };
    ::localtime_r(&when, &local);
    char text[64];
    // tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}

std::string escape_trash_path(std::string_view path)
{
    static char const digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes above 127 positive, so the shift below indexes the digits
    // correctly: byte 0xC3 becomes "%C3".
    for (unsigned char c : path) {
        if (is_kept(c)) {
            out += static_cast<char>(c);
            continue;
        }
        out += '%';
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

std::optional<std::string> unescape_trash_path(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be present: in "a%2" the "%" is at 1, and 1 + 2 reaches the size 3, so
        // it is refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = hex_value(text[i + 1]);
        int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // An escaped "%00" is refused, since a C string call would end the path there.
    if (out.find('\0') != std::string::npos)
        return std::nullopt;
    return out;
}

std::optional<std::string> read_trash_info_file(int info, std::string const& name, std::size_t limit)
{
    Fd file(::openat(info, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string text;
    char buffer[4096];
    // The limit is checked before each read, so the result can exceed it by up to 4095 bytes.
    while (text.size() < limit) {
        auto got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

std::string write_trash_info(std::string_view path, std::time_t deleted)
{
    return "[Trash Info]\nPath=" + escape_trash_path(path) + "\nDeletionDate=" + format_local_time(deleted) + "\n";
}

std::optional<std::string> read_trash_info_path(std::string_view contents)
{
    bool in_group = false;
    while (!contents.empty()) {
        // Without a newline, substr takes the whole rest and the loop ends after this line.
        auto end = contents.find('\n');
        auto line = contents.substr(0, end);
        contents = end == std::string_view::npos ? std::string_view() : contents.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '[') {
            // Every header line resets this, so a "Path=" under another group is ignored.
            in_group = line == "[Trash Info]";
            continue;
        }
        // The first match decides, even when its escapes are bad and the result is none.
        if (in_group && line.starts_with("Path="))
            return unescape_trash_path(line.substr(5));
    }
    return std::nullopt;
}

}
