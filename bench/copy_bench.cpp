// Copies one 1 GiB file, a folder of 10,000 files of 4 KiB and those 10,000 files as 10,000
// selected items within one file system, with the local operations engine and with cp, and prints
// how many times longer the engine took.
// Usage: korvel_copy_bench [folder on the file system to measure] (default: $TMPDIR or /tmp)
#include "core/ops/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class QuietReporter final : public korvel::ops::Reporter {
public:
    void progress(korvel::ops::Progress const&) override { }
    korvel::ops::ConflictAnswer conflict(korvel::Entry const&, korvel::Entry const&) override
    {
        return { false, korvel::ops::Resolution::Cancel };
    }
};

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double time_engine(std::vector<std::string> const& sources, std::string const& destination)
{
    fs::create_directories(destination);
    korvel::ops::JobSpec spec { korvel::ops::JobKind::Copy, sources, destination, korvel::ops::ConflictPolicy::Ask };
    std::atomic<bool> cancel { false };
    QuietReporter reporter;
    auto start = Clock::now();
    auto outcome = korvel::ops::run(spec, cancel, reporter);
    auto took = seconds_since(start);
    if (outcome.is_error() || !outcome.value().errors.empty()) {
        std::fprintf(stderr, "copy_bench: the engine's copy failed\n");
        std::exit(1);
    }
    return took;
}

double time_cp(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    auto took = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "copy_bench: cp failed\n");
        std::exit(1);
    }
    return took;
}

// The best of three runs of each, each into a fresh folder, with the sources warm in the cache.
void compare(char const* label, std::vector<std::string> const& sources, std::string const& work, bool folder,
    double target)
{
    double engine = 1e9;
    double cp = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto engine_destination = work + "/engine-" + std::to_string(round);
        auto cp_destination = work + "/cp-" + std::to_string(round);
        fs::create_directories(cp_destination);
        std::vector<std::string> arguments { "cp" };
        if (folder)
            arguments.push_back("-r");
        arguments.insert(arguments.end(), sources.begin(), sources.end());
        arguments.push_back(cp_destination + "/");
        // Each copy starts with nothing left to write back, and they take turns going first.
        auto run_engine = [&] {
            ::sync();
            engine = std::min(engine, time_engine(sources, engine_destination));
        };
        auto run_cp = [&] {
            ::sync();
            cp = std::min(cp, time_cp(arguments));
        };
        if (round % 2 == 0) {
            run_engine();
            run_cp();
        } else {
            run_cp();
            run_engine();
        }
        fs::remove_all(engine_destination);
        fs::remove_all(cp_destination);
    }
    auto ratio = engine / cp;
    std::printf("%-28s engine %8.3f s   cp %8.3f s   ratio %.3f (target %.2f) %s\n", label, engine, cp, ratio, target,
        ratio <= target ? "ok" : "SLOWER");
}

}

int main(int argc, char** argv)
{
    char const* base = argc > 1 ? argv[1] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    std::string pattern = std::string(base) + "/korvel-copy-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("copy_bench: mkdtemp");
        return 1;
    }
    std::string work = pattern;

    auto large = work + "/large.bin";
    {
        std::ofstream out(large, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 7 + 3);
        for (int i = 0; i < 1024; ++i)
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    auto small = work + "/small";
    fs::create_directories(small);
    std::string block(4096, 's');
    for (int i = 0; i < 10000; ++i)
        std::ofstream(small + "/file-" + std::to_string(i), std::ios::binary) << block;
    ::sync();

    std::printf("copy_bench in %s\n", work.c_str());
    compare("1 GiB file (cp)", { large }, work, false, 1.05);
    compare("10,000 files of 4 KiB (cp -r)", { small }, work, true, 1.3);
    std::vector<std::string> selected;
    for (int i = 0; i < 10000; ++i)
        selected.push_back(small + "/file-" + std::to_string(i));
    compare("10,000 selected files (cp)", selected, work, false, 1.5);
    fs::remove_all(work);
    return 0;
}
