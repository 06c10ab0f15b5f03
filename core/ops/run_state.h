#pragma once

#include "core/error/result.h"
#include "core/ops/job_records.h"
#include "core/ops/reporter.h"
#include "core/util/part_folders.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace korvel::ops {

struct ItemAt;

enum class Force : bool { No, Yes };

// The working state of one run: the outcome's lists, the counters, the policy, and the one copy
// buffer. Progress is counted here and throttled when it is sent.
class RunState {
public:
    RunState(ConflictPolicy policy, std::atomic<bool> const& cancel, Reporter& reporter)
        : m_policy(policy), m_cancel(cancel), m_reporter(reporter) { }

    bool is_cancelled() const { return m_cancel.load(); }
    std::atomic<bool> const& cancel_flag() const { return m_cancel; }
    Reporter& reporter() { return m_reporter; }
    ConflictPolicy policy() const { return m_policy; }
    void set_policy(ConflictPolicy policy) { m_policy = policy; }

    Progress& progress() { return m_progress; }
    Outcome& outcome() { return m_outcome; }

    // At most one report per 80 ms unless forced.
    void report(Force force = Force::No);
    void add_done(std::uint64_t bytes, std::uint64_t items);
    void set_current_item(std::string_view path);
    void clear_current_item() { m_progress.current.reset(); }

    // Success: nothing. Cancelled: passed on. Any other error: recorded under `path`.
    Result<void> record_item_result(std::string_view path, Result<void> result);
    // The same under the item's path, which is made only for an error.
    Result<void> record_item_result(ItemAt const& item, Result<void> result);
    void record_error(std::string_view path, Error const& error);
    void record_trashed(std::optional<recycle::Trashed> trashed);
    void add_skipped() { ++m_outcome.skipped; }

    // The 1 MiB buffer of streamed copies, made on first use.
    std::vector<std::byte>& copy_buffer();

    // Whether cloning from the file system `device` was refused in this run: it is not tried again.
    bool clone_refused(dev_t device) const;
    void refuse_clone(dev_t device);

    // Records, until the run ends, a folder this run writes part names into. Fails, and nothing
    // may be written there, when the record cannot be written.
    Result<void> note_part_folder(std::string const& folder);

private:
    ConflictPolicy m_policy;
    std::atomic<bool> const& m_cancel;
    Reporter& m_reporter;
    Progress m_progress;
    Outcome m_outcome;
    std::optional<std::chrono::steady_clock::time_point> m_last_report;
    std::vector<std::byte> m_buffer;
    std::vector<dev_t> m_no_clone;
    std::set<std::string> m_part_folders;
    std::vector<PartFolders::Entry> m_part_entries;
};

}
