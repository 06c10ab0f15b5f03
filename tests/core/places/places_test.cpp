#include "core/places/places.h"
#include "core/places/volume_watcher.h"

#include "tests/support/eventually.h"
#include "tests/support/held_fuse.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmpfs_mount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <sys/mount.h>
#include <thread>

using namespace korvel;
using namespace korvel::places;
using namespace std::chrono_literals;

namespace {

std::string mountinfo_line(int id, std::string const& point, std::string const& type, std::string const& source)
{
    std::string escaped;
    for (char c : source)
        escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
    return std::to_string(id) + " 1 8:" + std::to_string(id) + " / " + point + " rw,relatime shared:1 - " + type
        + " " + escaped + " rw\n";
}

std::vector<std::string> names(std::vector<Volume> const& volumes)
{
    std::vector<std::string> out;
    for (auto const& volume : volumes)
        out.push_back(volume.name + "@" + volume.path);
    return out;
}

}

TEST(Mountinfo, ParsesFieldsAndUnescapesOctal)
{
    auto mounts = parse_mountinfo("36 35 98:0 /mnt1 /mnt/My\\040Disk rw,noatime master:1 - ext3 /dev/root rw\n"
                                  "broken line\n"
                                  "40 35 0:5 / /proc rw - proc proc rw\n");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].mount_point, "/mnt/My Disk");
    EXPECT_EQ(mounts[0].file_system, "ext3");
    EXPECT_EQ(mounts[0].name, "/dev/root");
    EXPECT_EQ(mounts[0].major, 98u);
    EXPECT_EQ(mounts[1].file_system, "proc");
    EXPECT_EQ(unescape_mount_field("a\\011b\\134c\\12"), "a\tb\\c\\12");
}

TEST(Volumes, FiltersNamesAndSorts)
{
    std::string text = mountinfo_line(1, "/", "ext4", "/dev/vda")
        + mountinfo_line(2, "/proc", "proc", "proc")
        + mountinfo_line(3, "/media/ann/Disk\\04010", "vfat", "Disk 10")
        + mountinfo_line(4, "/media/ann/Disk\\0409", "vfat", "Disk 9")
        + mountinfo_line(5, "/run/media/ann/x", "ext4", "disk 2")
        + mountinfo_line(6, "/mnt/Backup", "ext4", "/dev/sdb1")
        + mountinfo_line(7, "/mnt/Backup/", "ext4", "/dev/sdc1")
        + mountinfo_line(8, "/mnt/auto", "autofs", "systemd-1")
        + mountinfo_line(9, "/mnt", "ext4", "/dev/sdd1")
        + mountinfo_line(10, "/home", "ext4", "/dev/sde1")
        + mountinfo_line(11, "/mnt/tmp", "tmpfs", "tmpfs");
    auto volumes = volumes_from({ parse_mountinfo(text), {} });
    EXPECT_EQ(names(volumes), (std::vector<std::string> {
        "/@/", "Backup@/mnt/Backup", "disk 2@/run/media/ann/x", "Disk 9@/media/ann/Disk 9", "Disk 10@/media/ann/Disk 10" }));
    EXPECT_FALSE(volumes[0].ejectable);
    for (std::size_t i = 1; i < volumes.size(); ++i)
        EXPECT_TRUE(volumes[i].ejectable) << volumes[i].path;
}

TEST(Volumes, AMountPointMountedOverShowsTheTopMount)
{
    auto mounts = parse_mountinfo(mountinfo_line(1, "/", "ext4", "/dev/vda") + mountinfo_line(2, "/mnt/data", "nfs4", "old:/a")
        + mountinfo_line(3, "/mnt/data", "cifs", "//nas/new"));
    EXPECT_EQ(names(volumes_from({ mounts, {} })), (std::vector<std::string> { "/@/", "//nas/new@/mnt/data" }));
}

TEST(Volumes, ListsTheSharesOfGvfsByTheirAddresses)
{
    // No folder is made: the shares come from GVfs's list, and their folders are never read.
    test::TempDir runtime;
    test::TempDir other_session;
    auto gvfs = runtime / "gvfs";
    auto text = mountinfo_line(1, "/", "ext4", "/dev/vda") + mountinfo_line(2, gvfs, "fuse.gvfsd-fuse", "gvfsd-fuse")
        + mountinfo_line(3, other_session / "gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse");
    std::vector<std::string> shares { gvfs + "/smb-share:server=nas,share=my%20music",
        gvfs + "/smb-share:server=nas,share=my%20music,user=ann", gvfs + "/sftp:host=example.org,user=ann",
        gvfs + "/dav:host=files.example.org,ssl=true",
        // Every session's GVfs folder is in the one mount table; only this session's is listed.
        other_session / "gvfs/smb-share:server=nas,share=theirs", gvfs + "/smb-share:server=nas,share=a/deeper" };
    char const* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string kept = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    auto mounts = parse_mountinfo(text);
    auto volumes = volumes_from({ mounts, shares });
    // GVfs that did not answer in time lists no share.
    auto unanswered = volumes_from({ mounts, std::nullopt });
    bool ours = has_own_gvfs_folder(mounts);
    ::setenv("XDG_RUNTIME_DIR", (other_session / "elsewhere").c_str(), 1);
    bool none_of_ours = has_own_gvfs_folder(mounts);
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(names(volumes), (std::vector<std::string> { "/@/", "ann on example.org@" + gvfs + "/sftp:host=example.org,user=ann",
                                  "files.example.org@" + gvfs + "/dav:host=files.example.org,ssl=true",
                                  "my music on ann@nas@" + gvfs + "/smb-share:server=nas,share=my%20music,user=ann",
                                  "my music on nas@" + gvfs + "/smb-share:server=nas,share=my%20music" }));
    for (std::size_t i = 1; i < volumes.size(); ++i)
        EXPECT_TRUE(volumes[i].ejectable) << volumes[i].path;
    EXPECT_EQ(names(unanswered), (std::vector<std::string> { "/@/" }));
    EXPECT_TRUE(ours);
    EXPECT_FALSE(none_of_ours);
}

TEST(Volumes, SpaceForTakesTheLongestContainingMount)
{
    auto until = std::chrono::steady_clock::now() + size_deadline;
    auto mounts = parse_mountinfo(mountinfo_line(1, "/", "ext4", "") + mountinfo_line(2, "/mnt/USB", "vfat", "a")
        + mountinfo_line(3, "/mnt/USB2", "vfat", "b"));
    EXPECT_TRUE(space_for("/mnt/USB2/file", mounts, { }, until).has_value());
    EXPECT_FALSE(space_for("relative/path", mounts, { }, until).has_value());
    auto root = space_for("/", read_mounts(), { }, until);
    ASSERT_TRUE(root.has_value());
    EXPECT_GT(root->total, 0u);
}

TEST(Volumes, AsksOfOneMountAtOnceShareItsAnswer)
{
    // As places and disk_space ask for the system disk at once: neither is left unknown.
    auto until = std::chrono::steady_clock::now() + size_deadline;
    auto spaces = ask_spaces({ local_space_ask("/", until), local_space_ask("/", until), { } }, until);
    ASSERT_EQ(spaces.size(), 3u);
    EXPECT_GT(spaces[0].total.value_or(0), 0u);
    EXPECT_EQ(spaces[1].total, spaces[0].total);
    EXPECT_EQ(spaces[2].total, std::nullopt);
}

TEST(Volumes, PollerReportsOnlyLaterDifferences)
{
    std::string text = mountinfo_line(1, "/", "ext4", "") + mountinfo_line(2, "/mnt/a", "ext4", "a");
    bool gvfs_answers = true;
    VolumePoller poller([&] {
        return MountList { parse_mountinfo(text), gvfs_answers ? std::optional(std::vector<std::string>()) : std::nullopt };
    });
    EXPECT_FALSE(poller.poll());
    text += mountinfo_line(3, "/mnt/b", "ext4", "b");
    EXPECT_TRUE(poller.poll());
    EXPECT_FALSE(poller.poll());
    // The same paths in another order count as a change; sizes never enter the comparison.
    text = mountinfo_line(1, "/", "ext4", "") + mountinfo_line(3, "/mnt/b", "ext4", "0") + mountinfo_line(2, "/mnt/a", "ext4", "z");
    EXPECT_TRUE(poller.poll());
    // A round in which GVfs did not say which shares it holds tells nothing; the next one does.
    gvfs_answers = false;
    text = mountinfo_line(1, "/", "ext4", "");
    EXPECT_FALSE(poller.poll());
    gvfs_answers = true;
    EXPECT_TRUE(poller.poll());
}

TEST(Volumes, RealMountAppearsUnderMnt)
{
    if (!test::running_as_root())
        GTEST_SKIP() << "mounting needs root";
    // The test program's mounts are its own: a tmpfs over /mnt holds the mount point, so nothing is
    // made in the machine's /mnt.
    std::string why;
    auto mnt = test::TmpfsMount::create("/mnt", "1m", why);
    if (!mnt)
        GTEST_SKIP() << why;
    std::string point = "/mnt/korvel-test";
    std::filesystem::create_directories(point);
    // ext2 needs a device; sysfs-like pseudo types are skipped; a bind mount of a temporary folder
    // is a real mount of the root file system's type, which is what a user's disk looks like.
    test::TempDir temp;
    if (::mount(temp.path().c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "this machine does not allow mounts";
    VolumePoller poller([] { return MountList { read_mounts(), std::vector<std::string>() }; });
    auto listed = volumes_from({ read_mounts(), { } });
    bool found = std::any_of(listed.begin(), listed.end(), [&](auto const& v) { return v.path == point; });
    ::umount(point.c_str());
    EXPECT_TRUE(found);
    EXPECT_TRUE(poller.poll());
}

// A mount whose server froze, in a mount namespace of the test's own: /mnt there is a tmpfs of
// the test's, holding a FUSE file system at /mnt/frozen that never answers.
TEST(Volumes, AFrozenMountHoldsNeitherTheVolumesNorMoreThanOneThread)
{
    std::mutex lock;
    std::unique_ptr<test::HeldCalls> frozen; // Under lock.
    auto thaw = [&] {
        std::lock_guard held(lock);
        frozen.reset();
    };
    std::vector<Volume> listed;
    bool asked_again = true;
    std::optional<DiskSpace> on_frozen;
    bool asked_after_thaw = false;
    std::promise<std::string> done; // Why the test cannot run here, or "".
    auto finished = done.get_future();
    // The namespace is this thread's and that of the threads it starts, on which sizes are asked.
    std::thread own([&] {
        auto why = test::enter_own_mount_namespace();
        std::unique_ptr<test::TmpfsMount> mnt;
        if (why.empty())
            mnt = test::TmpfsMount::create("/mnt", "1M", why);
        if (mnt) {
            std::filesystem::create_directory("/mnt/frozen");
            auto made = test::HeldFuse::frozen("/mnt/frozen", why);
            std::lock_guard held(lock);
            frozen = std::move(made);
        }
        if (!why.empty())
            return done.set_value(why);
        auto mounts = read_mounts("/proc/thread-self/mountinfo");
        listed = volumes({ mounts, { } }, { }, std::chrono::steady_clock::now() + 200ms);
        // The first ask still waits in the kernel, past its deadline: neither a later ask nor
        // disk_space's starts another thread for that mount.
        asked_again = static_cast<bool>(local_space_ask("/mnt/frozen", std::chrono::steady_clock::now() + 1s));
        on_frozen = space_for("/mnt/frozen/file", mounts, { }, std::chrono::steady_clock::now() + 200ms);
        thaw();
        // The held thread ends once its call fails; the mount can be asked again then.
        asked_after_thaw = test::eventually(
            [] { return static_cast<bool>(local_space_ask("/mnt/frozen", std::chrono::steady_clock::now() + 1s)); }, 20s);
        mnt.reset();
        done.set_value("");
    });
    if (finished.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "the volumes waited for the frozen mount";
        thaw();
    }
    own.join();
    if (auto why = finished.get(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(names(listed), (std::vector<std::string> { "/@/", "korvel-frozen@/mnt/frozen" }));
    EXPECT_GT(listed[0].total.value_or(0), 0u);
    EXPECT_EQ(listed[1].total, std::nullopt);
    EXPECT_EQ(listed[1].available, std::nullopt);
    EXPECT_FALSE(asked_again);
    ASSERT_TRUE(on_frozen.has_value());
    EXPECT_EQ(on_frozen->total, std::nullopt);
    EXPECT_TRUE(asked_after_thaw);
}

class Favorites : public test::HomeTest { };

TEST_F(Favorites, HomeThenUserFoldersThatExist)
{
    std::filesystem::create_directories(home() + "/Documents");
    std::filesystem::create_directories(temp() / "elsewhere");
    std::filesystem::create_directory_symlink(temp() / "elsewhere", home() + "/Desktop");
    test::TempDir unused;
    temp().write_file("home/Music", "a file, not a folder");
    temp().write_file("home/.config/user-dirs.dirs",
        "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\nXDG_VIDEOS_DIR=\"$HOME/\"\n");
    std::filesystem::create_directories(home() + "/Incoming");
    std::filesystem::create_directories(home() + "/Videos");
    auto list = FavoriteFolders(std::chrono::steady_clock::now() + size_deadline).take();
    std::vector<std::string> seen;
    for (auto const& favorite : list)
        seen.push_back(favorite.id + ":" + favorite.name + ":" + favorite.path.substr(home().size()));
    EXPECT_EQ(seen, (std::vector<std::string> { "home:home:", "desktop:Desktop:/Desktop", "documents:Documents:/Documents",
                        "downloads:Downloads:/Incoming" }));
}

TEST_F(Favorites, RootHomeIsNamedHome)
{
    ::setenv("HOME", "/", 1);
    temp().write_file("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/tmp\"\n");
    ::setenv("XDG_CONFIG_HOME", (temp() / "config").c_str(), 1);
    auto list = FavoriteFolders(std::chrono::steady_clock::now() + size_deadline).take();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].name, "Home");
    EXPECT_EQ(list[0].path, "/");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].path, "/tmp");
}
