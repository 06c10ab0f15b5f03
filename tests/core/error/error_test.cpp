/*
 * Checks the text, kind and path that error values report, and how TRY carries an error out of
 * nested calls. The error tests are tables of small cases run in a loop, each traced by its label
 * or code so that a failure says which row broke. Expected system messages are built from the C
 * library's own text. The result test runs two small functions, one calling the other twice, and
 * looks at what reaches the outer caller.
 */
#include "core/error/error.h"
#include "core/error/result.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace korvel;

namespace {

// Takes the wording from strerror, so the tests hold whatever text the C library uses. Only the "
// (os error N)" ending is fixed here.
std::string system_text(int code)
{
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}

TEST(Error, MessagesOfEveryKind)
{
    struct Case {
        char const* label;
        Error error;
        std::string message;
    };
    // Paths stand between curly quotes, U+201C and U+201D, and an empty name still gets its
    // quotes. System failures put the bare path and a colon first instead. Cancelled and other
    // errors show no path.
    Case const cases[] = {
        { "not found", Error::not_found("/a/b"), "\u201C/a/b\u201D does not exist" },
        { "permission", Error::permission_denied("/a"), "Permission denied for \u201C/a\u201D" },
        { "exists", Error::already_exists("/x y"), "\u201C/x y\u201D already exists" },
        { "not a folder", Error::not_a_directory("/f"), "\u201C/f\u201D is not a folder" },
        { "invalid name", Error::invalid_name(""), "\u201C\u201D is not a valid name" },
        { "into itself", Error::into_itself("move", "/a"), "Cannot move \u201C/a\u201D into itself" },
        { "cancelled", Error::cancelled(), "The operation was cancelled" },
        { "other unchanged", Error::other("The root folder cannot be renamed"), "The root folder cannot be renamed" },
        { "io", Error::io("/d", IoError::from_errno(ENOTEMPTY)), "/d: " + system_text(ENOTEMPTY) },
        { "io made by us", Error::io("/d", IoError::custom("failed to write whole buffer")), "/d: failed to write whole buffer" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.error.message(), c.message);
    }
}

TEST(Error, IllFormedPathIsShownWithReplacementButKept)
{
    // A lone 0xE9 starts a three-byte UTF-8 sequence that nothing completes. The message shows one
    // U+FFFD in its place, but path() must give back the exact bytes, or the file could no longer
    // be found by it.
    std::string path = "/tmp/caf\xE9";
    auto error = Error::not_found(path);
    EXPECT_EQ(error.message(), "\u201C/tmp/caf\uFFFD\u201D does not exist");
    EXPECT_EQ(error.path(), path);
}

TEST(Error, FromIoClassifiesTheFourKindsAndKeepsOthers)
{
    struct Case {
        int code;
        ErrorKind kind;
    };
    // EACCES and EPERM both become PermissionDenied. EROFS and ENOTEMPTY have no kind of their own
    // and stay Io.
    Case const cases[] = {
        { ENOENT, ErrorKind::NotFound }, { EACCES, ErrorKind::PermissionDenied },
        { EPERM, ErrorKind::PermissionDenied }, { EEXIST, ErrorKind::AlreadyExists },
        { ENOTDIR, ErrorKind::NotADirectory }, { EROFS, ErrorKind::Io }, { ENOTEMPTY, ErrorKind::Io },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        auto error = error_from_io("/p", c.code);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.path(), "/p");
        // The system error is kept only under Io; the other kinds say enough by themselves.
        EXPECT_EQ(error.io_error().has_value(), c.kind == ErrorKind::Io);
    }
    EXPECT_EQ(error_from_io("/p", EROFS).message(), "/p: " + system_text(EROFS));
    // An error made without a system code brings its own kind, which is used as it is.
    EXPECT_EQ(error_from_io("/p", IoError::custom("gone", ErrorKind::NotFound)).kind(), ErrorKind::NotFound);
}

TEST(Error, ToldOfAnotherPathKeepsTheFailure)
{
    struct Case {
        char const* label;
        Error error;
        std::string message; // Of the error told of "/src".
    };
    // Each error starts at "/src/a" and is then told of "/src". Only the path in the text changes;
    // the last two rows carry no path in their text, so it must stay the same.
    Case const cases[] = {
        { "not found", Error::not_found("/src/a"), "\u201C/src\u201D does not exist" },
        { "permission", Error::permission_denied("/src/a"), "Permission denied for \u201C/src\u201D" },
        { "exists", Error::already_exists("/src/a"), "\u201C/src\u201D already exists" },
        { "not a folder", Error::not_a_directory("/src/a"), "\u201C/src\u201D is not a folder" },
        { "system", error_from_io("/src/a", ENOTEMPTY), "/src: " + system_text(ENOTEMPTY) },
        { "custom", Error::io("/src/a", IoError::custom("stuck")), "/src: stuck" },
        { "cancelled", Error::cancelled(), Error::cancelled().message() },
        { "other", Error::other("odd"), "odd" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto told = told_of(c.error, "/src");
        EXPECT_EQ(told.kind(), c.error.kind());
        EXPECT_EQ(told.message(), c.message);
    }
}

namespace {

Result<int> half(int value)
{
    if (value % 2)
        return Error::other("odd");
    return value / 2;
}

Result<int> quarter(int value)
{
    // TRY yields the value on success and otherwise returns the error from quarter at once. 8
    // gives 4, then 2.
    auto once = TRY(half(value));
    return TRY(half(once));
}

}

TEST(Result, TryPassesTheFirstErrorUp)
{
    auto good = quarter(8);
    ASSERT_FALSE(good.is_error());
    EXPECT_EQ(good.value(), 2);
    // 6 halves to 3, which is odd, so it is the second call that fails, inside the return
    // statement.
    auto bad = quarter(6);
    ASSERT_TRUE(bad.is_error());
    EXPECT_EQ(bad.error().message(), "odd");
}
