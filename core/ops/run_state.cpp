/*
 * Keeps a running job's progress counters and outcome. Finished work raises the counters through
 * add_done or record_trashed, which then make a throttled report. Results of single items pass
 * through record_item_result, which stores a failure in the outcome and hands back only a
 * cancellation, so that the caller's TRY stops the job.
 */
#include "core/ops/run_state.h"

#include "core/ops/item_at.h"
#include "core/util/utf8.h"

#include <algorithm>

namespace korvel::ops {

namespace {

constexpr auto report_interval = std::chrono::milliseconds(80);
constexpr std::size_t copy_buffer_size = 1024 * 1024;

}

void RunState::report(Force force)
{
    auto now = std::chrono::steady_clock::now();
    // With a report sent at 0 ms, one at 50 ms is dropped and one at 80 ms goes out. A dropped
    // report is not queued, so final counters need Force::Yes.
    if (force == Force::No && m_last_report && now - *m_last_report < report_interval)
        return;
    m_last_report = now;
    m_reporter.progress(m_progress);
}

void RunState::add_done(std::uint64_t bytes, std::uint64_t items)
{
    m_progress.done_bytes += bytes;
    m_progress.done_items += items;
    report();
}

void RunState::set_current_item(std::string_view path)
{
    // "/a/b/" is cut to "/a/b" and shows "b"; a lone "/" stays, yields an empty name and clears
    // the current item.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        m_progress.current.reset();
        return;
    }
    m_progress.current = lossy_utf8(name);
}

Result<void> RunState::record_item_result(std::string_view path, Result<void> result)
{
    if (!result.is_error())
        return { };
    if (result.error().is(ErrorKind::Cancelled))
        return result.release_error();
    record_error(path, result.error());
    return { };
}

Result<void> RunState::record_item_result(ItemAt const& item, Result<void> result)
{
    if (!result.is_error())
        return { };
    return record_item_result(item.path(), std::move(result));
}

void RunState::record_error(std::string_view path, Error const& error)
{
    m_outcome.errors.push_back(ItemError { lossy_utf8(path), error.message() });
}

void RunState::record_trashed(std::optional<recycle::Trashed> trashed)
{
    if (trashed)
        m_outcome.trashed.push_back(std::move(*trashed));
    // Counts the item even when `trashed` is empty.
    m_progress.done_items += 1;
    report();
}

Result<void> RunState::note_part_folder(std::string const& folder)
{
    if (m_part_folders.contains(folder))
        return { };
    auto entry = PartFolders::note(folder);
    if (entry.is_error())
        return entry.release_error();
    // Remembered only after the note succeeded, so a folder that failed is tried again on the next
    // call.
    m_part_folders.insert(folder);
    m_part_entries.push_back(entry.release_value());
    return { };
}

bool RunState::clone_refused(dev_t device) const
{
    return std::find(m_no_clone.begin(), m_no_clone.end(), device) != m_no_clone.end();
}

void RunState::refuse_clone(dev_t device)
{
    if (!clone_refused(device))
        m_no_clone.push_back(device);
}

std::vector<std::byte>& RunState::copy_buffer()
{
    // Allocated on first use, then reused by later calls.
    if (m_buffer.empty())
        m_buffer.resize(copy_buffer_size);
    return m_buffer;
}

}
