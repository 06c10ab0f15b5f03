// Times what a move between the disk and a local sshd on 127.0.0.1 spends on making sure it never
// removes the item it landed on: the marker that tells whether a folder of one side is a folder of
// the other (once per job and once per folder a move merges), and the two stamps of each moved
// item (one as it is read, one before it is removed). Prints each look alone, then whole moves as
// a job runs them: 1,000 files of 4 KiB as top-level items both ways, and a merge of 100 folders
// of 10 such files into their own copies on the server. Needs root for the test sshd, as the
// tests do. Run it once more on a build without the checks to compare the moves; the machine's
// disk decides what recording a local folder for part names costs (one synced file).
// Usage: korvel_move_check_bench [folder for the files] (default: a new folder under $TMPDIR or /tmp)
#include "bench/support/bench_server.h"
#include "core/local/local_fs.h"
#include "core/transfer/marked_folder.h"
#include "core/transfer/transfer.h"
#include "core/util/part_folders.h"
#include "tests/support/async.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace korvel;
namespace fs = std::filesystem;

constexpr int looks = 1000;
constexpr int moved_files = 1000;
constexpr int merged_folders = 100;
constexpr int files_per_folder = 10;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

[[noreturn]] void fail(std::string const& what)
{
    std::fprintf(stderr, "move_check_bench: %s\n", what.c_str());
    std::exit(1);
}

// Microseconds per call of `body`, run `looks` times.
double each(std::function<void()> const& body)
{
    auto start = Clock::now();
    for (int i = 0; i < looks; ++i)
        body();
    return seconds_since(start) * 1e6 / looks;
}

void write_files(std::string const& folder, int count)
{
    fs::create_directories(folder);
    std::string const bytes(4096, 'm');
    for (int i = 0; i < count; ++i)
        std::ofstream(folder + "/file_" + std::to_string(i) + ".bin") << bytes;
}

std::vector<std::string> files_in(std::string const& folder, std::function<std::string(std::string const&)> const& at)
{
    std::vector<std::string> found;
    for (auto const& entry : fs::directory_iterator(folder))
        found.push_back(at(entry.path().string()));
    return found;
}

}

int main(int argc, char** argv)
{
    if (!test::Sshd::can_run()) {
        std::printf("skipped: %s\n", test::Sshd::why_not().c_str());
        return 0;
    }
    bench::BenchServer sshd;
    auto server_root = sshd.root();
    // As the program does: local folders that get part names or markers are recorded, synced.
    PartFolders::set_record_dir(sshd.home() + "/parts");

    bench::FilesFolder files(argc, argv);
    auto const& base = files.path();

    auto server = sshd.connect();
    auto second = sshd.connect();
    auto disk = std::make_shared<LocalFs>();
    auto remote_at = [&](std::string const& path) { return server_root + path; };
    auto local_at = [](std::string const& path) { return path; };

    fs::create_directories(base + "/looks");
    std::atomic<bool> cancel { false };
    auto look = [&](Vfs& marked, std::string folder, Vfs& looked, std::string place) {
        return [&marked, &looked, folder, place, &cancel] {
            auto found = test::block_on(transfer::find_marked_folder(marked, folder, looked, { place }, cancel));
            if (found.is_error() || !found.value())
                fail("the marker was not found");
        };
    };
    auto marked_on_disk = each(look(*disk, base + "/looks", *server, remote_at(base + "/looks")));
    auto marked_on_server = each(look(*server, remote_at(base + "/looks"), *disk, base + "/looks"));
    auto between_sessions = each(look(*server, remote_at(base + "/looks"), *second, remote_at(base + "/looks")));
    std::ofstream(base + "/looks/item") << "item";
    auto stamp_on_disk = each([&] { (void)test::block_on(disk->stamp(base + "/looks/item")); });
    auto stamp_on_server = each([&] { (void)test::block_on(server->stamp(remote_at(base + "/looks/item"))); });

    write_files(base + "/up", moved_files);
    fs::create_directories(base + "/server-up");
    auto up = bench::timed_transfer(disk, server, ops::JobKind::Move, files_in(base + "/up", local_at), remote_at(base + "/server-up"));
    fs::create_directories(base + "/down");
    auto down = bench::timed_transfer(server, disk, ops::JobKind::Move, files_in(base + "/server-up", remote_at), base + "/down");

    for (int folder = 0; folder < merged_folders; ++folder) {
        write_files(base + "/tree/top/f" + std::to_string(folder), files_per_folder);
        write_files(base + "/server-tree/top/f" + std::to_string(folder), files_per_folder);
    }
    auto merged = bench::timed_transfer(disk, server, ops::JobKind::Move, { base + "/tree/top" }, remote_at(base + "/server-tree"));

    std::printf("one look for a marker, made on the disk, looked for on the server   %8.1f µs\n", marked_on_disk);
    std::printf("one look for a marker, made on the server, looked for on the disk   %8.1f µs\n", marked_on_server);
    std::printf("one look for a marker, made and looked for through two sessions     %8.1f µs\n", between_sessions);
    std::printf("one stamp on the disk                                               %8.1f µs\n", stamp_on_disk);
    std::printf("one stamp on the server                                             %8.1f µs\n", stamp_on_server);
    std::printf("move of %d files of 4 KiB to the server                           %8.3f s\n", moved_files, up);
    std::printf("move of %d files of 4 KiB from the server                         %8.3f s\n", moved_files, down);
    std::printf("move merging %d folders of %d files into the server's              %8.3f s\n", merged_folders,
        files_per_folder, merged);
    return 0;
}
