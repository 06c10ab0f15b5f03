#pragma once

#include <cstddef>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

namespace korvel::bench {

// Names like "file_000123.txt", with mixed letter case and digit runs of several lengths.
std::string name_for(int index);

// A folder of `items` entries, the first `folders` of them folders, every tenth file holding a
// few bytes. Made under $TMPDIR (or /tmp) unless KORVEL_BENCH_DIR names one.
std::string make_folder(int items, int folders = 0);

// Removes a folder made by make_folder, unless KORVEL_BENCH_DIR named it.
void remove_folder(std::string const& folder);

// The floor: read the names and the metadata of each item with getdents64 and statx, and build
// nothing.
std::size_t raw_walk(std::string const& folder);

// Keeps every run's adjusted real time by benchmark name, to print ratios after the runs.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override;
    std::map<std::string, double> times;
};

}

namespace korvel::bench {

// Registers "LocalFs::list_blocking alone" and "sort_entries alone" on `folder`, to see where a
// listing's time goes.
void register_list_steps(std::string folder);

}
