/*
 * Checks how one listed item is built from SFTP attributes, with no server involved. A table pairs
 * an item's own attributes, and those of a link's target where there is one, with the entry that
 * sftp_entry must return, and one loop compares the fields. A second test covers the modification
 * time, the joining of name and parent location, and the entry for a server's top folder.
 */
#include "core/remote/sftp/sftp_entry.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::remote;
using namespace korvel::remote::sftp;

namespace {

// A nullopt argument leaves that field unset, which is how a test describes a server that sent no
// such attribute.
Attributes attrs(std::optional<std::uint64_t> size, std::optional<std::uint32_t> permissions,
    std::optional<std::uint32_t> mtime)
{
    Attributes attributes;
    attributes.size = size;
    attributes.permissions = permissions;
    attributes.mtime = mtime;
    return attributes;
}

struct EntryCase {
    char const* name;
    Attributes own;
    std::optional<Attributes> target;
    EntryKind kind;
    std::uint64_t size;
    bool symlink;
    bool readonly;
    bool hidden;
    char const* extension;
};

}

TEST(SftpEntry, FollowsTheAttributeTable)
{
    // Modes are octal with the file type in the high digits: 040000 is a folder, 0100000 a regular
    // file, 0120000 a symlink and 0010000 a fifo.
    Attributes const folder = attrs(4096, 040755, 1700000000);
    Attributes const ten_bytes = attrs(10, 0100644, 1700000000);
    Attributes const link = attrs(7, 0120777, 1600000000);
    Attributes const readonly_link = attrs(7, 0120555, 1600000000);
    // With a target, kind and size come from it while symlink still comes from the item itself:
    // "linked.txt" is a 7-byte link but gives File and 10. Sizes count for files only, so the 4096
    // of a folder becomes 0. Read-only looks at the owner's write bit: 0466 lets others write, yet
    // counts as read-only.
    EntryCase const cases[] = {
        { "linked", link, folder, EntryKind::Dir, 0, true, false, false, "" },
        { "linked.txt", link, ten_bytes, EntryKind::File, 10, true, false, false, "txt" },
        { "dangling.txt", readonly_link, std::nullopt, EntryKind::Other, 0, true, true, false, "txt" },
        { "Photos.app", folder, std::nullopt, EntryKind::Dir, 0, false, false, false, "" },
        { ".profile", ten_bytes, std::nullopt, EntryKind::File, 10, false, false, true, "" },
        { "archive.TAR.GZ", ten_bytes, std::nullopt, EntryKind::File, 10, false, false, false, "gz" },
        { "notes.", ten_bytes, std::nullopt, EntryKind::File, 10, false, false, false, "" },
        { "Ünï.ÄBC", ten_bytes, std::nullopt, EntryKind::File, 10, false, false, false, "äbc" },
        { "bare", attrs(5, std::nullopt, 1), std::nullopt, EntryKind::Other, 0, false, false, false, "" },
        { "ro", attrs(5, 0100444, 1), std::nullopt, EntryKind::File, 5, false, true, false, "" },
        { "ow", attrs(5, 0100466, 1), std::nullopt, EntryKind::File, 5, false, true, false, "" },
        { "fifo", attrs(0, 0010644, 1), std::nullopt, EntryKind::Other, 0, false, false, false, "" },
        { "nosize", attrs(std::nullopt, 0100644, 1), std::nullopt, EntryKind::File, 0, false, false, false, "" },
    };
    auto const parent = RemoteUrl::parse("sftp://host/d/").value();
    for (auto const& c : cases) {
        auto entry = sftp_entry(parent, c.name, c.own, c.target);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.path, std::string("sftp://host/d/") + c.name);
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.size, c.size);
        EXPECT_EQ(entry.symlink, c.symlink);
        EXPECT_EQ(entry.readonly, c.readonly);
        EXPECT_EQ(entry.hidden, c.hidden);
        EXPECT_EQ(entry.extension, c.extension);
        EXPECT_EQ(entry.created, std::nullopt);
    }
}

TEST(SftpEntry, ModifiedInMillisecondsFromTheDecidingSide)
{
    auto const parent = RemoteUrl::parse("sftp://host").value();
    auto entry = sftp_entry(parent, "f", attrs(1, 0100644, 1700000000), std::nullopt);
    EXPECT_EQ(entry.modified, 1700000000000);
    EXPECT_EQ(entry.path, "sftp://host/f");

    // The largest 32-bit time: multiplied by 1000 it no longer fits 32 bits, so the product has to
    // be computed in 64.
    auto dangling = sftp_entry(parent, "l", attrs(1, 0120777, 4294967295u), std::nullopt);
    EXPECT_EQ(dangling.modified, 4294967295000);

    // Link and target carry different times, 5 and 9, so 9000 can only have come from the target.
    auto linked = sftp_entry(parent, "l", attrs(1, 0120777, 5), attrs(1, 0100644, 9));
    EXPECT_EQ(linked.modified, 9000);

    auto unknown = sftp_entry(parent, "u", attrs(1, 0100644, std::nullopt), std::nullopt);
    EXPECT_EQ(unknown.modified, std::nullopt);

    auto top = sftp_top_entry("sftp://host/", "host", attrs(0, 040755, 1), std::nullopt);
    EXPECT_EQ(top.name, "host");
    EXPECT_EQ(top.path, "sftp://host/");
    EXPECT_EQ(top.kind, EntryKind::Dir);
}
