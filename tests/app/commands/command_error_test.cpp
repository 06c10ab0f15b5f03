/*
 * Pins what pages see when a command fails: the code each core error kind maps to, the exact JSON
 * text, and the wording of the refusals. It also covers the prefix test that decides whether a
 * location is on a server, and the guard built on it.
 */
#include "app/commands/command_error.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace korvel;

TEST(CommandError, CodesFollowTheCoreKinds)
{
    struct Case {
        Error error;
        char const* code;
    };
    Case const cases[] = {
        { Error::not_found("/a"), "notFound" }, { Error::permission_denied("/a"), "permissionDenied" },
        { Error::already_exists("/a"), "alreadyExists" }, { Error::not_a_directory("/a"), "notADirectory" },
        { Error::invalid_name("a/b"), "invalidName" }, { Error::into_itself("copy", "/a"), "intoItself" },
        { Error::cancelled(), "cancelled" }, { Error::io("/a", IoError::from_errno(EROFS)), "io" },
        { Error::other("Nope"), "other" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        // Taken from the core error itself, so the test shows that conversion carries the message
        // over unchanged.
        auto message = c.error.message();
        auto converted = command_error_from_core(c.error);
        EXPECT_EQ(converted.code, c.code);
        EXPECT_EQ(converted.message, message);
    }
}

TEST(CommandError, JsonHasCodeThenMessageOnly)
{
    auto json = command_error_to_json(command_error_from_core(Error::io("/d", IoError::from_errno(EROFS))));
    // The system's wording for an error number differs between platforms, so the expected text is
    // built from strerror and not written out.
    auto expected = std::string(R"({"code":"io","message":"/d: )") + std::strerror(EROFS) + " (os error "
        + std::to_string(EROFS) + ")\"}";
    // Comparing the dumped text also fixes the order of the keys and rules out extra ones.
    EXPECT_EQ(json.dump(), expected);
    EXPECT_EQ(command_error_to_json(command_error_other("x")).dump(), R"({"code":"other","message":"x"})");
}

TEST(CommandError, IsRemoteLooksAtTheFirstSevenBytesOnly)
{
    struct Case {
        char const* location;
        bool remote;
    };
    Case const cases[] = {
        { "sftp:/", false }, { "sftp://", true }, { "sftp://box/home", true }, { "SFTP://box", false },
        { "sFtp://box", false }, { "/home/sftp://box", false }, { "", false }, { " sftp://box", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(is_remote(c.location), c.remote);
    }
}

TEST(CommandError, RemoteGuardAndPlainRefusals)
{
    auto refusal = guard_local("sftp://box/x");
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(command_error_to_json(*refusal).dump(),
        "{\"code\":\"remote\",\"message\":\"This isn\u2019t available for files on servers yet.\"}");
    // An empty result means the command may go on.
    EXPECT_FALSE(guard_local("/home/x").has_value());
    EXPECT_EQ(command_not_found_text("List_dir"), "Command List_dir not found");
    EXPECT_EQ(invalid_args_text("id", "cancel_job", "bad"), "invalid args `id` for command `cancel_job`: bad");
    EXPECT_EQ(missing_key_text("list_dir", "path"), "command list_dir missing required key path");
}
