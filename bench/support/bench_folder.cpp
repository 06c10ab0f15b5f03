/*
 * Creates a folder of test entries, walks it with bare system calls as a baseline, and keeps
 * benchmark times for later comparison. make_folder takes its entries' names from name_for, so the
 * same counts give the same names on each run. make_folder and remove_folder both read
 * KORVEL_BENCH_DIR, so it must stay unchanged between the two calls.
 */
#include "bench/support/bench_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace korvel::bench {

// The remainder of index by 4 picks the pattern, and different indexes give different names, so
// make_folder's entries do not collide.
std::string name_for(int index)
{
    char name[64];
    switch (index % 4) {
    case 0:
        std::snprintf(name, sizeof name, "file_%06d.txt", index);
        break;
    case 1:
        std::snprintf(name, sizeof name, "File_%d.TXT", index);
        break;
    case 2:
        // Neither number is unique alone, but the pair is: 2 gives "Photo 0-v2.jpg", 6 gives
        // "Photo 0-v6.jpg" and 10 gives "Photo 1-v10.jpg".
        std::snprintf(name, sizeof name, "Photo %d-v%d.jpg", index / 7, index % 13);
        break;
    default:
        std::snprintf(name, sizeof name, "report%dCopy%d.Pdf", index % 977, index);
        break;
    }
    return name;
}

std::string make_folder(int items, int folders)
{
    std::string folder;
    char const* given = std::getenv("KORVEL_BENCH_DIR");
    if (given && *given) {
        folder = given;
        ::mkdir(folder.c_str(), 0755);
    } else {
        char const* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvel-bench-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        folder = pattern;
    }
    for (int index = 0; index < items; ++index) {
        auto path = folder + "/" + name_for(index);
        if (index < folders) {
            ::mkdir(path.c_str(), 0755);
            continue;
        }
        // There is no O_EXCL, so a named folder can be used again with the files of an earlier run
        // still in it.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        // With folders at 3, index 0 is a folder and never gets here, so the first file with
        // content is index 10.
        if (index % 10 == 0)
            (void)!::write(fd, "some bytes", 10);
        ::close(fd);
    }
    return folder;
}

void remove_folder(std::string const& folder)
{
    if (std::getenv("KORVEL_BENCH_DIR"))
        return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

namespace {

// Mirrors the record layout that getdents64 writes, so the order and types of the fields must not
// change.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

}

std::size_t raw_walk(std::string const& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<char> buffer(1 << 16);
    std::size_t seen = 0;
    for (;;) {
        auto count = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        // Zero marks the end of the folder and a negative count an error; either ends the walk.
        if (count <= 0)
            break;
        for (long offset = 0; offset < count;) {
            auto* item = reinterpret_cast<LinuxDirent64*>(buffer.data() + offset);
            // Records vary in length. Stepping before the "." and ".." check lets its continue
            // move on to the next record.
            offset += item->d_reclen;
            if (item->d_name[0] == '.' && (item->d_name[1] == 0 || (item->d_name[1] == '.' && item->d_name[2] == 0)))
                continue;
            struct statx metadata { };
            if (::statx(fd, item->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &metadata) == 0)
                seen += metadata.stx_size > 0 ? 2 : 1;
        }
    }
    ::close(fd);
    return seen;
}

// Stores the times, then hands the runs on so the console table still prints. A later run under
// the same name replaces the earlier time.
void RecordingReporter::ReportRuns(std::vector<Run> const& runs)
{
    for (auto const& run : runs)
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
}

}
