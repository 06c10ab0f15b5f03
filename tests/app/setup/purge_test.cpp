#include "app/setup/purge.h"
#include "app/setup/setup_app.h"
#include "shell/config/folders.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

bool exists(std::string const& path)
{
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

TEST(PurgeOldRemoteCaches, DeletesOnlyFoldersAndLinksNamedAfterThePrefix)
{
    test::TempDir cache;
    test::TempDir outside;
    outside.write_file("keep/inner.txt", "kept");
    cache.write_file("remote-old-123/a/b/c.txt", "x");
    cache.make_dir("remote-old-123/empty");
    fs::create_symlink(outside / "keep", cache / "remote-old-123/a/link-out");
    cache.make_dir("remote-old-");
    fs::create_symlink(outside / "keep", cache / "remote-old-link");
    cache.write_file("remote-old-file", "plain files stay");
    cache.make_dir("remote-old");
    cache.make_dir("Remote-old-9");
    cache.make_dir("remote");
    cache.make_dir("app-icons");
    std::string invalid = "remote-old-\xff\xfe";
    cache.make_dir(invalid + "/x");

    purge_old_remote_caches(cache.path());

    for (auto const* gone : { "remote-old-123", "remote-old-", "remote-old-link" })
        EXPECT_FALSE(exists(cache / gone)) << gone;
    EXPECT_FALSE(exists(cache / invalid));
    for (auto const* kept : { "remote-old-file", "remote-old", "Remote-old-9", "remote", "app-icons" })
        EXPECT_TRUE(exists(cache / kept)) << kept;
    EXPECT_EQ(test::read_file(outside / "keep/inner.txt"), "kept");
}

TEST(PurgeOldRemoteCaches, AnUnreadableCacheFolderEndsQuietly)
{
    test::TempDir cache;
    purge_old_remote_caches(cache / "missing");
    purge_old_remote_caches("");
}

TEST(MoveOldRemoteCache, RenamesTheDownloadFolderAfterTheProcess)
{
    test::TempDir cache;
    cache.write_file("remote/file.bin", "data");
    move_old_remote_cache(cache.path(), 4242);
    EXPECT_FALSE(exists(cache / "remote"));
    EXPECT_EQ(test::read_file(cache / "remote-old-4242/file.bin"), "data");

    // No "remote" folder: nothing happens and nothing fails.
    move_old_remote_cache(cache.path(), 4243);
    EXPECT_FALSE(exists(cache / "remote-old-4243"));
}

class DownloadCleanupTest : public test::HomeTest { };

TEST_F(DownloadCleanupTest, MovesTheFolderAsideAndDeletesLeftoversInTheBackground)
{
    auto cache = shell::application_cache_dir();
    EXPECT_EQ(cache, home() + "/.cache/dev.korvel.files");
    fs::create_directories(cache + "/remote/sub");
    fs::create_directories(cache + "/remote-old-1/sub");
    fs::create_directories(cache + "/app-icons");

    start_download_cleanup(cache);

    auto mine = cache + "/remote-old-" + std::to_string(::getpid());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((exists(mine) || exists(cache + "/remote-old-1")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(exists(cache + "/remote"));
    EXPECT_FALSE(exists(mine));
    EXPECT_FALSE(exists(cache + "/remote-old-1"));
    EXPECT_TRUE(exists(cache + "/app-icons"));
}

TEST_F(DownloadCleanupTest, TheCacheFolderFollowsTheBaseFolders)
{
    ::setenv("XDG_CACHE_HOME", "/somewhere/cache", 1);
    EXPECT_EQ(shell::application_cache_dir(), "/somewhere/cache/dev.korvel.files");
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
    EXPECT_EQ(shell::application_cache_dir(), home() + "/.cache/dev.korvel.files");
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(shell::application_cache_dir(), "");
    // Nothing to name: nothing is moved or purged.
    start_download_cleanup("");
}

}
}
