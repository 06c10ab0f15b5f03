/*
 * Drives the browsing commands as a page would: each test builds a small tree in a temporary
 * folder, sends a command name with JSON arguments through the harness and compares the JSON
 * answer, often down to the message text. The preview test goes around the dispatcher and hands a
 * file system object straight to the reader, which lets it inject a failing read. Two tests change
 * state of the whole process, the working directory and HOME.
 */
#include "core/remote/registry.h"
#include "tests/app/command_harness.h"

#include "app/commands/vfs_preview.h"
#include "core/local/local_fs.h"
#include "tests/core/transfer/doctored_fs.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvel;
using test::refusal_text;

namespace {

Json sort_by(char const* key, bool descending, bool folders_first)
{
    return Json { { "key", key }, { "descending", descending }, { "foldersFirst", folders_first } };
}

Json list_args(std::string const& path, bool show_hidden = false, Json sort = sort_by("name", false, false))
{
    return Json { { "path", path }, { "sort", std::move(sort) }, { "showHidden", show_hidden } };
}

// Keeps the listing's own order, so comparing the result checks sorting as well as filtering.
std::vector<std::string> names_of(Json const& listing)
{
    std::vector<std::string> names;
    for (auto const& entry : listing["entries"])
        names.push_back(entry["name"].get<std::string>());
    return names;
}

// The shape of a refusal made by the command itself. Arguments that fail to decode are answered
// with a plain string instead, which refusal_text reads.
Json failure(char const* code, std::string message)
{
    return Json { { "code", code }, { "message", std::move(message) } };
}

// Curly quotation marks, as the commands put around names and locations in their messages.
std::string quoted(std::string const& text) { return "\u201C" + text + "\u201D"; }

class Browse : public test::HomeTest {
protected:
    // A member of the derived fixture is destroyed before its base, so the harness waits for job
    // and terminal threads while the HomeTest part still exists.
    test::CommandHarness harness;
};

}

TEST_F(Browse, ListDirFiltersHiddenAndSorts)
{
    temp().make_dir("d/big-folder");
    temp().make_dir("d/small-folder");
    temp().write_file("d/big-folder/x", "");
    temp().write_file("d/a-file", "12345");
    temp().write_file("d/b-file", "12345");
    temp().write_file("d/c-file", "1234567");
    temp().write_file("d/.hidden", "");
    auto dir = temp() / "d";

    auto listed = harness.call("list_dir", list_args(dir));
    ASSERT_TRUE(listed.ok) << listed.value.dump();
    // Without folders first, folders are sorted in among the files: big-folder lands between
    // b-file and c-file.
    EXPECT_EQ(names_of(listed.value),
        (std::vector<std::string> { "a-file", "b-file", "big-folder", "c-file", "small-folder" }));
    // Counts what the filter left out, here .hidden alone.
    EXPECT_EQ(listed.value["hiddenCount"], 1);
    std::vector<std::string> keys;
    for (auto const& [key, value] : listed.value.items())
        keys.push_back(key);
    // The order of the keys is part of the check, not only their presence.
    EXPECT_EQ(keys, (std::vector<std::string> { "path", "parent", "segments", "entries", "hiddenCount" }));
    EXPECT_EQ(listed.value["parent"], temp().path());
    EXPECT_EQ(listed.value["segments"].back(), (Json { { "name", "d" }, { "path", dir } }));

    // Folders first by size, largest first, equal sizes by name backwards; then the files.
    auto by_size = harness.call("list_dir", list_args(dir, true, sort_by("size", true, true)));
    ASSERT_TRUE(by_size.ok);
    // The folders tie although big-folder holds an item and small-folder none, so contents do not
    // count as size; the backwards name order then puts small-folder first. Among the files c-file
    // has 7 bytes, b-file and a-file have 5 each, and .hidden has none.
    EXPECT_EQ(names_of(by_size.value),
        (std::vector<std::string> { "small-folder", "big-folder", "c-file", "b-file", "a-file", ".hidden" }));
    // Zero because nothing was withheld this time, although .hidden is in the list.
    EXPECT_EQ(by_size.value["hiddenCount"], 0);
}

TEST_F(Browse, ListDirEdges)
{
    temp().make_dir("empty");
    temp().make_dir("only-hidden");
    temp().write_file("only-hidden/.a", "");
    temp().write_file("only-hidden/.b", "");
    temp().write_file("file", "");

    auto empty = harness.call("list_dir", list_args(temp() / "empty"));
    // An empty folder gives an empty array, not null, so a page can loop over it without a test.
    EXPECT_EQ(empty.value["entries"], Json::array());
    EXPECT_EQ(empty.value["hiddenCount"], 0);

    auto hidden = harness.call("list_dir", list_args(temp() / "only-hidden"));
    EXPECT_EQ(hidden.value["entries"], Json::array());
    // The count is what tells this folder from a truly empty one: both list no entries.
    EXPECT_EQ(hidden.value["hiddenCount"], 2);
    auto shown = harness.call("list_dir", list_args(temp() / "only-hidden", true));
    EXPECT_EQ(names_of(shown.value), (std::vector<std::string> { ".a", ".b" }));

    auto trailing = harness.call("list_dir", list_args(temp() / "empty/"));
    // The path comes back as it was sent, with its trailing slash.
    EXPECT_EQ(trailing.value["path"], temp() / "empty/");

    auto root = harness.call("list_dir", list_args("/"));
    ASSERT_TRUE(root.ok);
    // The root has no parent, and its single segment is named by the slash itself.
    EXPECT_TRUE(root.value["parent"].is_null());
    EXPECT_EQ(root.value["segments"], Json::parse(R"([{"name": "/", "path": "/"}])"));

    // A file and an absent path get different codes, so a page can tell them apart without reading
    // the message.
    EXPECT_EQ(harness.call("list_dir", list_args(temp() / "file")).value,
        failure("notADirectory", quoted(temp() / "file") + " is not a folder"));
    EXPECT_EQ(harness.call("list_dir", list_args(temp() / "missing")).value,
        failure("notFound", quoted(temp() / "missing") + " does not exist"));
}

TEST_F(Browse, ListDirAnswersNeedNotKeepTheirOrder)
{
    temp().make_dir("large");
    // The 3000 files make this listing slow enough for the tiny one, sent after it, to finish
    // first.
    for (int i = 0; i < 3000; ++i) {
        int fd = ::open((temp() / ("large/item-" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    temp().make_dir("tiny");
    auto first = std::make_shared<test::RecordingSink>();
    auto second = std::make_shared<test::RecordingSink>();
    // Both requests are sent before either answer is awaited; harness.call would wait for the
    // first and hide the order.
    ASSERT_TRUE(harness.dispatch("list_dir", list_args(temp() / "large"), first));
    ASSERT_TRUE(harness.dispatch("list_dir", list_args(temp() / "tiny"), second));
    // The small listing does not wait for the large one.
    auto small = second->wait();
    EXPECT_EQ(small.value["path"], temp() / "tiny");
    // Read straight after the small answer arrives, while the large listing is expected to be
    // still at work.
    EXPECT_EQ(first->count(), 0u);
    auto large = first->wait();
    EXPECT_EQ(large.value["entries"].size(), 3000u);
}

TEST_F(Browse, ServerLocations)
{
    for (char const* command : { "stat", "read_text" }) {
        SCOPED_TRACE(command);
        // One argument object serves both commands: maxBytes is for read_text, and stat ignores a
        // key it does not read.
        auto args = Json { { "path", "sftp://" }, { "maxBytes", 10 } };
        // The bare prefix already counts as a server location, so it is refused as a malformed one
        // and not looked up as a local path.
        EXPECT_EQ(harness.call(command, args).value, failure("other", quoted("sftp://") + " is not a server location"));
        // The registry is reached: a location holding a password is refused before any network use.
        args["path"] = "sftp://u:pw@host/folder";
        EXPECT_EQ(harness.call(command, args).value, failure("other", remote::password_in_location_text));
    }
    EXPECT_EQ(harness.call("list_dir", list_args("sftp://u:pw@host")).value,
        failure("other", remote::password_in_location_text));
    // The password check comes first here too, so no folder is made and the answer is the same
    // text.
    EXPECT_EQ(harness.call("create_dir", Json { { "parent", "sftp://u:pw@host/" }, { "name", "n" } }).value,
        failure("other", remote::password_in_location_text));
    // Only the exact prefix is a server: the rest are local texts, and not absolute ones.
    for (char const* local : { "SFTP://host/x", "sftp:/host/x" }) {
        SCOPED_TRACE(local);
        // Upper case or a single slash misses the prefix, and as a local path the text does not
        // begin with a slash.
        EXPECT_EQ(harness.call("stat", Json { { "path", local } }).value,
            failure("other", "The location " + quoted(local) + " is not absolute."));
    }
}

TEST_F(Browse, StatRenameCreateDir)
{
    temp().write_file("a.txt", "abc");
    temp().write_file("taken", "");
    // The target is relative, so it is resolved beside the link, whatever the working directory
    // is.
    ASSERT_EQ(::symlink("a.txt", (temp() / "link").c_str()), 0);

    auto link = harness.call("stat", Json { { "path", temp() / "link" } });
    ASSERT_TRUE(link.ok);
    EXPECT_EQ(link.value["symlink"], true);
    // The size is that of the target, the 3 bytes of "abc"; the link's own text, "a.txt", would
    // give 5.
    EXPECT_EQ(link.value["size"], 3);

    // Renaming an item to the name it already has succeeds, although that name is taken, by the
    // item itself.
    auto same = harness.call("rename", Json { { "path", temp() / "a.txt" }, { "newName", "a.txt" } });
    EXPECT_TRUE(same.ok) << same.value.dump();
    // On a file system that ignores case the new name would already lead to this same file, so a
    // plain test for existence would refuse the change.
    auto case_only = harness.call("rename", Json { { "path", temp() / "a.txt" }, { "newName", "A.txt" } });
    ASSERT_TRUE(case_only.ok) << case_only.value.dump();
    EXPECT_EQ(case_only.value["path"], temp() / "A.txt");
    // An existing item is not overwritten by a rename.
    EXPECT_EQ(harness.call("rename", Json { { "path", temp() / "A.txt" }, { "newName", "taken" } }).value["code"],
        "alreadyExists");
    EXPECT_EQ(harness.call("rename", Json { { "path", "/" }, { "newName", "x" } }).value,
        failure("other", "The root folder cannot be renamed"));

    auto made = harness.call("create_dir", Json { { "parent", temp().path() }, { "name", "new" } });
    ASSERT_TRUE(made.ok);
    EXPECT_EQ(made.value["kind"], "dir");
    EXPECT_EQ(harness.call("create_dir", Json { { "parent", temp().path() }, { "name", "new" } }).value["code"],
        "alreadyExists");
    // A slash would turn the name into a path through another folder, so it is refused as a name.
    EXPECT_EQ(harness.call("create_dir", Json { { "parent", temp().path() }, { "name", "x/y" } }).value,
        failure("invalidName", quoted("x/y") + " is not a valid name"));
    // The refusal must leave nothing behind, not even the first part of "x/y".
    EXPECT_NE(::access((temp() / "x").c_str(), F_OK), 0);
}

TEST_F(Browse, ReadText)
{
    temp().write_file("notes", "hello world");
    auto read = harness.call("read_text", Json { { "path", temp() / "notes" }, { "maxBytes", 5 } });
    // The limit counts bytes: 5 of the 11 are returned, and truncated tells that more follow.
    EXPECT_EQ(read.value, Json::parse(R"({"text": "hello", "binary": false, "truncated": true})"));
    // A negative limit fails while the arguments are decoded, before the file is touched, so the
    // answer is plain text without a code.
    EXPECT_EQ(refusal_text(harness.call("read_text", Json { { "path", temp() / "notes" }, { "maxBytes", -1 } })),
        "invalid args `maxBytes` for command `read_text`: invalid value: integer `-1`, expected u64");
    EXPECT_EQ(harness.call("read_text", Json { { "path", temp() / "missing" }, { "maxBytes", 5 } }).value["code"],
        "notFound");
}

TEST_F(Browse, PreviewThroughTheFileSystemInterface)
{
    // The road of files on servers, driven here through the local file system.
    temp().write_file("cafe", "caf\xC3\xA9 au lait");
    // The length is given because a string built from the bare literal would end at the zero byte
    // and hold only "a".
    temp().write_file("nul", std::string("a\0b", 3));
    auto vfs = std::make_shared<LocalFs>();
    Runtime runtime(2);
    // Four bytes end in the middle of the accented letter: three for "caf" and the first of its
    // two.
    auto cut = test::block_on(runtime.executor(), read_text_through(vfs, temp() / "cafe", 4));
    ASSERT_OK(cut);
    // The half letter becomes the replacement character, the bytes EF BF BD, so the text stays
    // valid UTF-8 and can be put into JSON.
    EXPECT_EQ(cut.value(), (TextPreview { "caf\xEF\xBF\xBD", false, true }));
    auto whole = test::block_on(runtime.executor(), read_text_through(vfs, temp() / "cafe", 1000));
    ASSERT_OK(whole);
    // The file has 13 bytes, well within 1000, so the letter is whole and nothing is cut.
    EXPECT_EQ(whole.value(), (TextPreview { "caf\xC3\xA9 au lait", false, false }));
    auto binary = test::block_on(runtime.executor(), read_text_through(vfs, temp() / "nul", 1000));
    ASSERT_OK(binary);
    // One zero byte among printable ones is enough for the content to count as binary.
    EXPECT_TRUE(binary.value().binary);
    auto missing = test::block_on(runtime.executor(), read_text_through(vfs, temp() / "missing", 10));
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);

    // A read that breaks off (a server that stops answering) is an I/O error on the location.
    auto breaking = std::make_shared<transfer::DoctoredFs>();
    // The file exists and is readable, so the error below can only come from the injected failure.
    breaking->reads.fail_at = 1;
    auto broken = test::block_on(runtime.executor(), read_text_through(breaking, temp() / "cafe", 10));
    ASSERT_TRUE(broken.is_error());
    EXPECT_EQ(broken.error().kind(), ErrorKind::Io);
    EXPECT_EQ(broken.error().path(), temp() / "cafe");
    // The message is the location, a colon and the cause.
    EXPECT_EQ(broken.error().message(), temp() / "cafe" + ": injected read failure");
}

TEST_F(Browse, DetailsAndTheRemoteGuard)
{
    temp().write_file("f", "");
    auto details = harness.call("details", Json { { "path", temp() / "f" } });
    ASSERT_TRUE(details.ok);
    // The number of items has no meaning for a file, so it is null and not 0.
    EXPECT_TRUE(details.value["items"].is_null());
    EXPECT_EQ(details.value.begin().key(), "permissions");

    // Refused even where a local folder bears that name.
    temp().make_dir("sftp:/host");
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(temp().path().c_str()), 0);
    auto refused = harness.call("details", Json { { "path", "sftp://host" } });
    // Moves back before the answer is checked, so the tests that follow do not start in the
    // temporary folder.
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(refused.value, failure("remote", "This isn\u2019t available for files on servers yet."));
}

TEST_F(Browse, HomeDir)
{
    ::setenv("HOME", "/some/home", 1);
    // The value is passed on as it is; nothing in the test creates this folder.
    EXPECT_EQ(harness.call("home_dir").value, "/some/home");
    ::setenv("HOME", "", 1);
    // Set but empty is not the same as unset: the empty text is returned, and only an absent
    // variable falls back to the root.
    EXPECT_EQ(harness.call("home_dir").value, "");
    ::unsetenv("HOME");
    EXPECT_EQ(harness.call("home_dir").value, "/");
}

TEST_F(Browse, ResolvePath)
{
    temp().make_dir("docs");
    temp().write_file("docs/a.txt", "");
    // The spaces around the input are dropped, the rest is taken relative to the base, and since
    // it names a file the answer is its folder plus the item to select.
    auto file = harness.call("resolve_path", Json { { "input", " a.txt " }, { "base", temp() / "docs" } });
    EXPECT_EQ(file.value, (Json { { "dir", temp() / "docs" }, { "select", temp() / "docs/a.txt" } }));
    auto remote = failure("remote", "This isn\u2019t available for files on servers yet.");
    EXPECT_EQ(harness.call("resolve_path", Json { { "input", "sftp://h/x" }, { "base", "/" } }).value, remote);
    // The base is guarded as well, even where an absolute input would not need it.
    EXPECT_EQ(harness.call("resolve_path", Json { { "input", "/" }, { "base", "sftp://h/" } }).value, remote);
    // The message quotes the input after trimming, so two spaces show as nothing between the
    // marks.
    EXPECT_EQ(harness.call("resolve_path", Json { { "input", "  " }, { "base", "/" } }).value,
        failure("invalidName", "\u201C\u201D is not a valid name"));
}
