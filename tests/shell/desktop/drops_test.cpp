/*
 * Checks three helpers of the desktop host by plain input and output: which dropped URIs become
 * local paths, how a drag position is scaled, and which inspector addresses count as loopback.
 */
#include "shell/hosts/desktop/desktop_automation.h"
#include "shell/hosts/desktop/desktop_drops.h"

#include <gtest/gtest.h>

namespace korvel::shell {
namespace {

TEST(DesktopDrops, OnlyLocalFileUrisBecomePaths)
{
    char const* uris[] = {
        "file:///home/user/a%20b.txt",
        "file://localhost/etc/hosts",
        "file:///tmp/%C3%BC%E2%80%9C.md", // "ü“" stays as its bytes
        "file://other-machine/share/x", // another machine's file is not a local path
        "https://example.com/file.txt",
        "file:relative",
        "file:///tmp/bad%2",
        "file:///tmp/%00nul", // a NUL is never part of a path
        nullptr,
    };
    // Of the eight URIs three give a path, with escapes decoded, so %20 is a space; the other five
    // leave no entry, not even an empty one.
    std::vector<std::string> expected = { "/home/user/a b.txt", "/etc/hosts", "/tmp/\xC3\xBC\xE2\x80\x9C.md" };
    EXPECT_EQ(paths_from_uris(uris), expected);
    EXPECT_TRUE(paths_from_uris(nullptr).empty());
}

TEST(DesktopDrops, PositionsAreInPhysicalPixels)
{
    EXPECT_EQ(drag_position(10, 20, 1), (Json { { "x", 10.0 }, { "y", 20.0 } }));
    EXPECT_EQ(drag_position(10, 20, 2), (Json { { "x", 20.0 }, { "y", 40.0 } }));
    // A scale of 0 acts like 1: the position stays at 7, 3 and does not collapse to 0, 0.
    EXPECT_EQ(drag_position(7, 3, 0), (Json { { "x", 7.0 }, { "y", 3.0 } }));
}

TEST(DesktopAutomation, OnlyLoopbackInspectorAddresses)
{
    for (char const* good : { "127.0.0.1:4444", "localhost:1", "[::1]:65535" })
        EXPECT_TRUE(is_loopback_address(good)) << good;
    // Ports 0 and 65536 lie just outside the range whose ends, 1 and 65535, are accepted above.
    for (char const* bad : { "0.0.0.0:4444", "192.168.1.2:4444", "127.0.0.1", "127.0.0.1:", "127.0.0.1:0",
             "127.0.0.1:65536", "127.0.0.1:44x", ":4444", "127.0.0.1.evil:4444", "" })
        EXPECT_FALSE(is_loopback_address(bad)) << bad;
}

}
}
