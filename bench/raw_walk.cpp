// The floor that the interface's benchmark (browse_bench.mjs) compares itself to: walks one folder
// with bare getdents64 + statx several times, warm, and prints the median in milliseconds.
//
//   build/bench/bench/korvel_raw_walk FOLDER [RUNS]

#include "bench/support/bench_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvel_raw_walk FOLDER [RUNS]\n");
        return 2;
    }
    std::string folder = argv[1];
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    korvel::bench::raw_walk(folder);
    std::vector<double> times;
    std::size_t seen = 0;
    for (int run = 0; run < runs; ++run) {
        auto started = std::chrono::steady_clock::now();
        seen = korvel::bench::raw_walk(folder);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f %zu\n", times[times.size() / 2], seen);
    return 0;
}
