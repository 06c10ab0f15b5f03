// Names that are not UTF-8 on a server: listed with U+FFFD, and found again under that text.
#include "core/remote/sftp/sftp_fs.h"
#include "tests/core/remote/sftp/sftp_script.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace korvel::remote::sftp {
namespace {

namespace fs = std::filesystem;
using test::block_on;

constexpr char const* shown = "\xEF\xBF\xBD"; // U+FFFD

void touch(std::string const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_all(FileReader& reader)
{
    std::string text;
    std::byte buffer[4096];
    for (;;) {
        auto got = block_on(reader.read(buffer));
        if (got.is_error() || got.value() == 0)
            return text;
        text.append(reinterpret_cast<char const*>(buffer), got.value());
    }
}

class SftpShownNamesTest : public test_support::ScriptedSftpFixture { };

TEST_F(SftpShownNamesTest, EveryOperationActsOnTheRealBytesOfAListedName)
{
    auto sftp = open_scripted("plain");
    ASSERT_TRUE(sftp);
    auto dir = files().path();
    touch(dir + "/bad\xFF.txt", "ff bytes");
    fs::create_directories(dir + "/dir\xFE");
    touch(dir + "/dir\xFE/deep\xFD", "deep bytes");
    touch(dir + "/plain.txt", "plain");

    auto listed = block_on(sftp->list(at(dir)));
    ASSERT_OK(listed);
    auto location_of = [&](std::vector<Entry> const& entries, std::string const& name) {
        auto found = std::find_if(entries.begin(), entries.end(), [&](Entry const& e) { return e.name == name; });
        return found == entries.end() ? std::string() : found->path;
    };
    auto file = location_of(listed.value(), std::string("bad") + shown + ".txt");
    auto folder = location_of(listed.value(), std::string("dir") + shown);
    ASSERT_EQ(file, at(dir + "/bad" + shown + ".txt"));
    ASSERT_EQ(folder, at(dir + "/dir" + shown));

    auto stated = block_on(sftp->stat(file));
    ASSERT_OK(stated);
    EXPECT_EQ(stated.value().name, std::string("bad") + shown + ".txt");
    EXPECT_EQ(stated.value().path, file);
    EXPECT_EQ(stated.value().size, 8u);

    auto reader = block_on(sftp->open_read(file));
    ASSERT_OK(reader);
    EXPECT_EQ(read_all(*reader.value()), "ff bytes");
    reader.value().reset();

    // A folder shown so lists, and its own such names are found through both components.
    auto inside = block_on(sftp->list(folder));
    ASSERT_OK(inside);
    ASSERT_EQ(inside.value().size(), 1u);
    auto deep = inside.value().front().path;
    EXPECT_EQ(deep, at(dir + "/dir" + shown + "/deep" + shown));
    auto deep_stated = block_on(sftp->stat(deep));
    ASSERT_OK(deep_stated);
    EXPECT_EQ(deep_stated.value(), inside.value().front());

    ASSERT_OK(block_on(sftp->create_dir(folder, "made")));
    EXPECT_TRUE(fs::is_directory(dir + "/dir\xFE/made"));
    auto writer = block_on(sftp->write_file(folder + "/new.txt"));
    ASSERT_OK(writer);
    writer.value().reset();
    EXPECT_TRUE(fs::exists(dir + "/dir\xFE/new.txt"));
    ASSERT_OK(block_on(sftp->set_modified(deep, 1'600'000'000'000)));
    struct stat deep_status { };
    ASSERT_EQ(::stat((dir + "/dir\xFE/deep\xFD").c_str(), &deep_status), 0);
    EXPECT_EQ(deep_status.st_mtime, 1'600'000'000);
    ASSERT_OK(block_on(sftp->move_to(deep, at(dir + "/moved"))));
    EXPECT_EQ(test::read_file(dir + "/moved"), "deep bytes");

    auto renamed = block_on(sftp->rename(file, "renamed.txt"));
    ASSERT_OK(renamed);
    EXPECT_EQ(renamed.value().path, at(dir + "/renamed.txt"));
    EXPECT_EQ(test::read_file(dir + "/renamed.txt"), "ff bytes");
    EXPECT_FALSE(fs::exists(dir + "/bad\xFF.txt"));

    ASSERT_OK(block_on(sftp->remove(folder)));
    EXPECT_FALSE(fs::exists(dir + "/dir\xFE"));
    EXPECT_EQ(test::read_file(dir + "/plain.txt"), "plain");

    // Only a path that shows U+FFFD costs a folder read.
    auto reads = count("OPENDIR");
    ASSERT_OK(block_on(sftp->stat(at(dir + "/plain.txt"))));
    EXPECT_EQ(count("OPENDIR"), reads);
}

TEST_F(SftpShownNamesTest, ANameThatTwoItemsShowAsIsRefusedAndNeitherIsTouched)
{
    auto sftp = open_scripted("plain");
    ASSERT_TRUE(sftp);
    auto dir = files().path();
    touch(dir + "/a\xFF", "invalid");
    touch(dir + "/a" + shown, "really U+FFFD");
    auto location = at(dir + "/a" + shown);

    auto stated = block_on(sftp->stat(location));
    ASSERT_TRUE(stated.is_error());
    EXPECT_EQ(stated.error().message(), std::string("\u201Ca") + shown
            + "\u201D could be more than one item in its folder, so Korvel won\u2019t guess. Rename one of them in "
              "another program first.");
    EXPECT_TRUE(block_on(sftp->remove(location)).is_error());
    EXPECT_TRUE(block_on(sftp->rename(location, "b")).is_error());
    EXPECT_TRUE(block_on(sftp->move_to(at(dir + "/a\xFF"), location)).is_error());
    EXPECT_EQ(count("REMOVE"), 0u);
    EXPECT_EQ(count("RENAME"), 0u);
    EXPECT_EQ(test::read_file(dir + "/a\xFF"), "invalid");
    EXPECT_EQ(test::read_file(dir + "/a" + shown), "really U+FFFD");

    // The real bytes themselves still name the one item.
    auto real = block_on(sftp->stat(at(dir + "/a\xFF")));
    ASSERT_OK(real);
    EXPECT_EQ(real.value().path, location);
}

}
}
