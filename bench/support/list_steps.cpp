/*
 * Registers two benchmarks that split a folder listing into reading the entries and sorting them
 * by name, both reported in wall-clock milliseconds.
 */
#include "bench/support/bench_folder.h"

#include "core/local/local_fs.h"
#include "core/sort/sort_entries.h"

namespace korvel::bench {

// Each lambda holds its own copy of folder, because the benchmarks run after this function has
// returned.
void register_list_steps(std::string folder)
{
    benchmark::RegisterBenchmark("LocalFs::list_blocking alone", [folder](benchmark::State& state) {
        for (auto _ : state) {
            auto listed = LocalFs::list_blocking(folder);
            // Freeing the listing is the holder's business: keep it out of the time.
            state.PauseTiming();
            listed = std::vector<Entry> { };
            state.ResumeTiming();
        }
    })->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();

    benchmark::RegisterBenchmark("sort_entries alone", [folder](benchmark::State& state) {
        // Read once, before the timed loop, so that only sorting is measured.
        auto entries = LocalFs::list_blocking(folder).release_value();
        std::vector<Entry> copy;
        for (auto _ : state) {
            state.PauseTiming();
            // sort_entries works in place, so each round needs a fresh copy in the original order.
            copy = entries;
            state.ResumeTiming();
            sort_entries(copy, { SortKey::Name, false, true });
            benchmark::DoNotOptimize(copy);
        }
    })->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
}

}
