#include "core/remote/sftp/sftp_failure.h"
#include "core/remote/sftp/sftp_locations.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::remote;
using namespace korvel::remote::sftp;

namespace {

RemoteUrl root_of(char const* text)
{
    return RemoteUrl::parse(text).value();
}

}

TEST(SftpLocations, ChecksHostAndPortButNotUser)
{
    struct Case {
        char const* root;
        char const* location;
        bool accepted;
    };
    Case const cases[] = {
        { "sftp://host", "sftp://host/x", true },
        { "sftp://me@host", "sftp://you@host/x", true },
        { "sftp://me@host", "sftp://host/x", true },
        { "sftp://host", "sftp://HOST/x", false },
        { "sftp://host", "sftp://host:22/x", false },
        { "sftp://host:22", "sftp://host/x", false },
        { "sftp://host:2222", "sftp://host:2222/", true },
        { "sftp://host:2222", "sftp://host:2223/", false },
        { "sftp://host", "sftp://other/x", false },
    };
    for (auto const& c : cases) {
        auto result = check_on_server(root_of(c.root), c.location);
        EXPECT_EQ(bool(result), c.accepted) << c.root << " " << c.location;
        if (!c.accepted && !result) {
            EXPECT_EQ(result.error().message(), std::string("“") + c.location + "” is on another server");
        }
    }
}

TEST(SftpLocations, PassesParseFailuresOnUnchanged)
{
    auto result = check_on_server(root_of("sftp://host"), "http://host/x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "“http://host/x” is not a server location");
}

TEST(SftpLocations, JoinParentAndSegmentsOfAnyText)
{
    EXPECT_EQ(location_join("sftp://host/a", "b"), "sftp://host/a/b");
    EXPECT_EQ(location_join("not-a-url//", "b"), "not-a-url/b");
    EXPECT_EQ(location_parent("sftp://host/"), std::nullopt);
    EXPECT_EQ(location_parent("sftp://host"), std::nullopt);
    EXPECT_EQ(location_parent("sftp://host/a/b"), "sftp://host/a");
    EXPECT_EQ(location_parent("not-a-url"), std::nullopt);
    EXPECT_TRUE(location_segments("not-a-url").empty());
    EXPECT_EQ(location_segments("sftp://host/a").size(), 2u);
}

TEST(SftpLocations, ServerPathsOfChildrenAndTheTop)
{
    EXPECT_EQ(child_server_path("", "n"), "/n");
    EXPECT_EQ(child_server_path("/", "n"), "/n");
    EXPECT_EQ(child_server_path("/a//", "n"), "/a/n");
    EXPECT_TRUE(is_top_folder(""));
    EXPECT_TRUE(is_top_folder("/"));
    EXPECT_FALSE(is_top_folder("/a"));
    EXPECT_TRUE(equal_ignoring_ascii_case("/d/Report.txt", "/d/report.TXT"));
    EXPECT_FALSE(equal_ignoring_ascii_case("/d/é", "/d/É"));
    EXPECT_FALSE(equal_ignoring_ascii_case("/d/a", "/d/ab"));
}

TEST(SftpError, MapsEveryFailure)
{
    struct Case {
        SftpFailure failure;
        ErrorKind kind;
        char const* message;
    };
    Case const cases[] = {
        { StatusFailure { 2, "No such file" }, ErrorKind::NotFound, "“/x” does not exist" },
        { StatusFailure { 3, "Permission denied" }, ErrorKind::PermissionDenied, "Permission denied for “/x”" },
        { StatusFailure { 4, "Failure" }, ErrorKind::Other, "/x: Failure" },
        { StatusFailure { 4, "" }, ErrorKind::Other, "/x: Failure" },
        { StatusFailure { 8, "" }, ErrorKind::Other, "/x: Operation unsupported" },
        { StatusFailure { 1, "" }, ErrorKind::Other, "/x: Eof" },
        { StatusFailure { 11, "File exists" }, ErrorKind::Other, "/x: File exists" },
        { TimeoutFailure { }, ErrorKind::Other, "The server stopped answering." },
        { ClientFailure { "Unexpected packet" }, ErrorKind::Other, "/x: Unexpected packet" },
        { ClientFailure { "Limit exceeded: open handles" }, ErrorKind::Other, "/x: Limit exceeded: open handles" },
    };
    for (auto const& c : cases) {
        auto error = sftp_error("/x", c.failure);
        EXPECT_EQ(error.kind(), c.kind) << c.message;
        EXPECT_EQ(error.message(), c.message);
    }
    for (std::uint32_t code = 0; code <= 8; ++code)
        EXPECT_FALSE(status_name(code).empty());
    EXPECT_EQ(status_name(5), "Bad message");
}
