#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvel::places {

// One mounted file system as /proc/self/mountinfo lists it. Its sizes are asked apart, with a
// deadline (mount_space.h): statvfs of a network mount whose server froze never returns.
struct Mount {
    unsigned id { 0 }; // The kernel's mount id, unique among the current mounts.
    std::string root;  // The folder of the file system mounted here: "/" unless a bind mount of a folder.
    std::string name;  // The mount source ("/dev/sdb1", "server:/share"), unescaped.
    std::string mount_point; // Unescaped, as bytes.
    std::string file_system; // "ext4", "vfat", "fuse.sshfs", ...
    unsigned major { 0 };
    unsigned minor { 0 };
    bool removable { false }; // False until filled.
};

// Parses mountinfo text, unescaping the kernel's octal escapes (\040 for a space). Lines that do
// not have the expected fields are skipped.
std::vector<Mount> parse_mountinfo(std::string_view text);

// The mounts of this process, in the kernel's order, without removable flags.
std::vector<Mount> read_mounts(std::string const& mountinfo_path = "/proc/self/mountinfo");

// Fills the removable flag of one mount from /sys/dev/block, which never waits on the mount itself.
void fill_removable(Mount& mount, std::string const& sys_root = "/sys");

// "\\040" → " ", "\\011" → tab, "\\012" → line feed, "\\134" → "\\".
std::string unescape_mount_field(std::string_view field);

}
