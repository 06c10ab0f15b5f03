// Times git_status against the git command line on a generated repository of 100,000 files in
// 1,000 folders, at the work tree root and in one folder. Run by hand: korvel_git_status_bench.

#include "core/git/git_status.h"
#include "core/util/process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Together with files_per_folder this gives 1,000 x 100 = 100,000 committed files. main compares
// on the folder d500, so the count must stay above 500.
constexpr int folders = 1000;
constexpr int files_per_folder = 100;
// An odd count gives median_ms one true middle value: with 5 sorted times, index 5 / 2 = 2 is the
// third.
constexpr int rounds = 5;

// git commit refuses to run without an author and a committer, so both are given here instead of
// relying on the user's settings. GIT_CONFIG_NOSYSTEM keeps the machine-wide git configuration out
// of the runs.
std::vector<std::string> const git_environment = { "GIT_AUTHOR_NAME=Bench", "GIT_AUTHOR_EMAIL=bench@korvel.invalid",
    "GIT_COMMITTER_NAME=Bench", "GIT_COMMITTER_EMAIL=bench@korvel.invalid", "GIT_CONFIG_NOSYSTEM=1" };

// Runs git in `folder` and returns its standard output. A failure ends the program, so callers use
// the result without a check.
std::string git(std::string const& folder, std::vector<std::string> arguments)
{
    // The program name goes first, which moves the subcommand to arguments[1], where the error
    // message below reads it. Callers therefore pass at least one argument.
    arguments.insert(arguments.begin(), "git");
    korvel::ToolOptions options;
    options.working_directory = folder;
    options.environment = git_environment;
    auto output = korvel::run_tool(arguments, options);
    // Covers both a tool that could not be run and a git that ran but exited with a nonzero
    // status. The error test comes first because value() is meant for the success case.
    if (output.is_error() || output.value().status != 0) {
        std::fprintf(stderr, "git %s failed: %s\n", arguments[1].c_str(),
            output.is_error() ? output.error().message().c_str() : output.value().err.c_str());
        std::exit(1);
    }
    return output.value().out;
}

void write(fs::path const& path, std::string const& text)
{
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before any git command looks at it.
    std::ofstream(path, std::ios::binary) << text;
}

std::string make_repository(fs::path const& root)
{
    fs::create_directories(root);
    git(root, { "init", "-q", "-b", "main" });
    for (int folder = 0; folder < folders; ++folder) {
        auto dir = root / ("d" + std::to_string(folder));
        fs::create_directory(dir);
        for (int file = 0; file < files_per_folder; ++file)
            write(dir / ("f" + std::to_string(file) + ".txt"), "file " + std::to_string(file) + "\n");
    }
    // The ignore rule is committed before the build folder exists, so the folder made later counts
    // as ignored and not as untracked.
    write(root / ".gitignore", "build/\n");
    git(root, { "add", "-A" });
    git(root, { "commit", "-q", "-m", "generated" });

    // Some changes: a modified file in every tenth folder, untracked files, an ignored build folder.
    for (int folder = 0; folder < folders; folder += 10) {
        // The new text has 8 bytes where "file 0\n" had 7, so the size alone shows the change.
        // Steps of ten give 100 modified and 100 untracked files, and d500 gets one of each.
        write(root / ("d" + std::to_string(folder)) / "f0.txt", "changed\n");
        write(root / ("d" + std::to_string(folder)) / "new.txt", "untracked\n");
    }
    fs::create_directory(root / "build");
    for (int file = 0; file < 1000; ++file)
        write(root / "build" / ("o" + std::to_string(file) + ".o"), "object\n");
    // Both sides then start from a refreshed index.
    git(root, { "status", "--porcelain" });
    return root.string();
}

// Times `rounds` runs of the body and returns the middle one, so a single slow or fast run does
// not move the figure.
template<typename Body>
double median_ms(Body body)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Times git_status on `path` against the command line run from `root`. The target is the highest
// accepted ratio of our time to git's; a miss is only printed and does not change the exit status.
void compare(char const* label, std::string const& path, std::string const& root, std::vector<std::string> cli, double target)
{
    std::size_t entries = 0;
    double ours = median_ms([&] {
        auto status = korvel::git::git_status(path);
        // An answer without an error can still hold no status, so both cases are tested before the
        // entries are read.
        if (status.is_error() || !status.value()) {
            std::fprintf(stderr, "git_status failed\n");
            std::exit(1);
        }
        entries = status.value()->entries.size();
    });
    // This time includes starting a git process each round, while git_status is called inside this
    // one.
    double theirs = median_ms([&] { git(root, cli); });
    double ratio = ours / theirs;
    std::printf("%-8s git_status %8.1f ms (%zu entries)   git status %8.1f ms   ratio %.2f (target <= %.1f) %s\n", label,
        ours, entries, theirs, ratio, target, ratio <= target ? "ok" : "MISSED");
}

}

// With a path, reuses a repository an earlier run kept (KORVEL_BENCH_KEEP=1) instead of making one.
int main(int argc, char** argv)
{
    // The process id keeps runs at the same time out of each other's folders. With a path argument
    // nothing is created here, so the removal at the end leaves the given repository alone.
    auto base = fs::temp_directory_path() / ("korvel-git-bench-" + std::to_string(::getpid()));
    std::string root;
    if (argc > 1) {
        root = argv[1];
    } else {
        std::printf("generating %d files in %d folders...\n", folders * files_per_folder, folders);
        root = make_repository(base / "repo");
    }
    std::vector<std::string> cli = { "status", "--porcelain", "--ignored", "--untracked-files=normal" };
    compare("root", root, root, cli, 3.0);
    auto folder_cli = cli;
    // The command runs at the root, so the folder is given relative to it, and "--" makes git read
    // it as a path.
    folder_cli.insert(folder_cli.end(), { "--", "d500" });
    compare("folder", root + "/d500", root, folder_cli, 1.5);
    if (std::getenv("KORVEL_BENCH_KEEP")) {
        std::printf("kept %s\n", root.c_str());
        return 0;
    }
    // With an error code, remove_all reports a failure there instead of throwing, so a failed
    // cleanup does not end the run with an exception.
    std::error_code ignored;
    fs::remove_all(base, ignored);
    return 0;
}
