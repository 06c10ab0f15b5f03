// Times the batch-rename preview of 10,000 items with a regular-expression rule, the work the
// interface asks for 90 ms after each change of the rule. Target: under 100 ms. Then times the
// apply of that rule and of one that reverses the numbering (every item onto another item's name).
#include "core/rename/batch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace korvel;

namespace {

constexpr int item_count = 10000;
constexpr int rounds = 15;

double thread_cpu_ms()
{
    struct timespec now { };
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::vector<std::string> make_items(std::string const& folder)
{
    std::vector<std::string> paths;
    paths.reserve(item_count);
    for (int i = 0; i < item_count; ++i) {
        auto path = folder + "/IMG_" + std::to_string(20240000 + i) + " holiday photo.JPG";
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        ::close(fd);
        paths.push_back(std::move(path));
    }
    return paths;
}

}

int main()
{
    char pattern[] = "/tmp/korvel-rename-bench-XXXXXX";
    char* folder = ::mkdtemp(pattern);
    if (!folder) {
        std::perror("mkdtemp");
        return 1;
    }
    auto paths = make_items(folder);
    rename::Replace rule { "IMG_(?<date>\\d{8}) (\\w+)", "$2 ${date}", true, false, rename::RenameScope::Name };

    std::vector<double> times;
    std::vector<double> cpu_times;
    std::size_t changed = 0;
    for (int round = 0; round < rounds; ++round) {
        auto cpu_start = thread_cpu_ms();
        auto start = std::chrono::steady_clock::now();
        auto rows = rename::rename_preview(paths, rule);
        auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        cpu_times.push_back(thread_cpu_ms() - cpu_start);
        if (rows.is_error()) {
            std::fprintf(stderr, "preview failed: %s\n", rows.error().message().c_str());
            return 1;
        }
        changed = static_cast<std::size_t>(std::count_if(rows.value().begin(), rows.value().end(),
            [](auto const& row) { return row.new_name != row.name; }));
        times.push_back(elapsed);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu_times.begin(), cpu_times.end());
    // On a busy machine the wall time runs ahead of the processor time the preview used.
    std::printf("rename_preview: %d items, %zu renamed, median %.1f ms (processor %.1f ms), best %.1f ms, worst %.1f ms "
                "(target < 100 ms)\n",
        item_count, changed, times[times.size() / 2], cpu_times[cpu_times.size() / 2], times.front(), times.back());

    // Each apply renames every item, so each round starts from what the one before left.
    rename::Format reversed { "{n}", 1 + item_count - 1, -1 };
    auto current = [&] {
        std::vector<std::string> now;
        for (auto const& item : std::filesystem::directory_iterator(folder))
            now.push_back(item.path());
        std::sort(now.begin(), now.end());
        return now;
    };
    auto time_apply = [&](rename::RenameRule const& apply_rule) {
        auto items = current();
        auto start = std::chrono::steady_clock::now();
        auto renamed = rename::rename_apply(items, apply_rule);
        auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (renamed.is_error()) {
            std::fprintf(stderr, "apply failed: %s\n", renamed.error().message().c_str());
            std::exit(1);
        }
        return std::pair(elapsed, renamed.value().size());
    };
    auto [plain_ms, plain_count] = time_apply(rule);
    rename::Format numbered { "{n}" };
    (void)time_apply(numbered);
    // Numbered 1..n and then n..1: every item takes the name of another one.
    auto [ring_ms, ring_count] = time_apply(reversed);
    std::printf("rename_apply: %zu items to free names %.1f ms; %zu items onto each other's names %.1f ms\n",
        plain_count, plain_ms, ring_count, ring_ms);
    std::filesystem::remove_all(folder);
    return 0;
}
