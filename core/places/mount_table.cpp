/*
 * Parses mountinfo text line by line into mount records and reads the removable flag from sysfs as
 * a separate step. Fields are split on spaces first and unescaped one by one afterwards, because
 * an unescaped mount point may itself contain spaces.
 */
#include "core/places/mount_table.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korvel::places {

namespace {

// Runs of spaces yield no empty fields. The results are views into the line, so its text must
// outlive them.
std::vector<std::string_view> split_spaces(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t position = 0;
    while (position < line.size()) {
        auto space = line.find(' ', position);
        if (space == std::string_view::npos)
            space = line.size();
        if (space > position)
            fields.push_back(line.substr(position, space - position));
        position = space + 1;
    }
    return fields;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Gives the first line without its line feed, or an empty string when the file cannot be opened.
std::string read_small_file(std::string const& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

}

std::string unescape_mount_field(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is copied as it is, so a field cut off
        // after "\04" keeps those three characters.
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1])
            && is_octal(field[i + 2]) && is_octal(field[i + 3])) {
            // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a space.
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            out += static_cast<char>(value);
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

std::vector<Mount> parse_mountinfo(std::string_view text)
{
    std::vector<Mount> mounts;
    std::size_t position = 0;
    while (position < text.size()) {
        auto end = text.find('\n', position);
        if (end == std::string_view::npos)
            end = text.size();
        auto fields = split_spaces(text.substr(position, end - position));
        position = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::size_t separator = 6;
        // The number of optional fields varies, so the dash has to be searched for. With one
        // optional field it is at index 7, the file system type at 8 and the source at 9.
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        if (fields.size() < 7 || separator + 2 >= fields.size())
            continue;
        Mount mount;
        mount.id = static_cast<unsigned>(std::strtoul(std::string(fields[0]).c_str(), nullptr, 10));
        mount.root = unescape_mount_field(fields[3]);
        auto numbers = fields[2];
        auto colon = numbers.find(':');
        if (colon != std::string_view::npos) {
            mount.major = static_cast<unsigned>(std::strtoul(std::string(numbers.substr(0, colon)).c_str(), nullptr, 10));
            mount.minor = static_cast<unsigned>(std::strtoul(std::string(numbers.substr(colon + 1)).c_str(), nullptr, 10));
        }
        mount.mount_point = unescape_mount_field(fields[4]);
        mount.file_system = unescape_mount_field(fields[separator + 1]);
        mount.name = unescape_mount_field(fields[separator + 2]);
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

// A file that cannot be opened leaves the text empty, and the result is then an empty list.
std::vector<Mount> read_mounts(std::string const& mountinfo_path)
{
    std::ifstream in(mountinfo_path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return parse_mountinfo(text.str());
}

void fill_removable(Mount& mount, std::string const& sys_root)
{
    // Major number 0 marks file systems without a block device of their own, such as network and
    // memory ones, so there is no folder to look in.
    if (mount.major == 0)
        return;
    // A partition's own folder has no "removable"; its disk's folder, one level up, does.
    auto device = sys_root + "/dev/block/" + std::to_string(mount.major) + ":" + std::to_string(mount.minor);
    // The entry under /sys/dev/block is a link, and the kernel resolves ".." after following it.
    // For a partition such as sdb1 the second path therefore ends in the folder of sdb.
    auto flag = read_small_file(device + "/removable");
    if (flag.empty())
        flag = read_small_file(device + "/../removable");
    mount.removable = flag == "1";
}

}
