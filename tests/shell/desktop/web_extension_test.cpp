/*
 * Checks the web extension image carried in the program and the folder it is written to for
 * loading. WebExtensionFolder::create makes a private folder below a given parent, and the object
 * it returns owns that folder: destroying it removes the folder and the file inside. On failure it
 * returns nothing and fills in the error text.
 */
#include "shell/hosts/desktop/web_extension.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using korvel::shell::web_extension_image;
using korvel::shell::WebExtensionFolder;
using korvel::test::TempDir;

namespace {

std::string contents_of(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t mode_of(std::string const& path)
{
    struct stat status {};
    // lstat does not follow a symbolic link, so the mode and owner are those of the path itself.
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_uid, getuid()) << path;
    return status.st_mode & 07777;
}

}

TEST(WebExtension, TheProgramCarriesASharedObject)
{
    auto image = web_extension_image();
    ASSERT_GT(image.size(), 4u);
    // The literal is split because the E of ELF would otherwise be read as part of the hex escape.
    EXPECT_EQ(image.substr(0, 4), "\x7f" "ELF");
}

// No one else may put another extension where the web processes load theirs.
TEST(WebExtension, FolderIsTheUsersAloneAndGoesWithIt)
{
    TempDir parent;
    std::string error;
    std::string folder;
    {
        // The inner block limits the life of the owner: at its end the folder must be gone, which
        // is checked through the copied path.
        auto made = WebExtensionFolder::create(parent.path(), web_extension_image(), error);
        ASSERT_TRUE(made) << error;
        folder = made->path();
        EXPECT_EQ(std::filesystem::path(folder).parent_path(), parent.path());
        EXPECT_EQ(mode_of(folder), 0700u);
        auto file = folder + "/korvel-web-extension.so";
        EXPECT_EQ(mode_of(file), 0400u);
        EXPECT_EQ(contents_of(file), web_extension_image());
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(folder));

    // An empty image still gives a folder, only without a file in it.
    auto empty = WebExtensionFolder::create(parent.path(), {}, error);
    ASSERT_TRUE(empty) << error;
    EXPECT_TRUE(std::filesystem::is_empty(empty->path()));
}

TEST(WebExtension, NoFolderWhereNoneCanBeMade)
{
    TempDir parent;
    std::string error;
    EXPECT_FALSE(WebExtensionFolder::create(parent / "missing", web_extension_image(), error));
    EXPECT_NE(error.find(parent / "missing"), std::string::npos) << error;
    // A failed attempt must not create the missing parent or leave anything beside it.
    EXPECT_TRUE(std::filesystem::is_empty(parent.path()));
}
