#include "core/local/local_fs.h"

#include "core/entry/entry_build.h"
#include "core/entry/metadata.h"
#include "core/local/list_seam.h"
#include "core/local/local_path.h"
#include "core/local/open_folder.h"
#include "core/local/path_targets.h"
#include "core/util/prefault.h"
#include "core/util/parallel.h"
#include "core/util/path.h"
#include "core/util/utf8.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace korvel {

namespace {

// The folder's names are read in batches of this many. Once a folder has more, the batches
// already read have their metadata read on other threads while the folder is still being read:
// on a large folder the two take about as long as each other, and neither waits for the other.
constexpr std::size_t batch_size = 2'048;

bool is_dot_or_dot_dot(char const* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A link whose target is looked up on another disk: its entry is made once that has answered.
struct LinkOnAnotherDisk {
    std::size_t entry;
    std::string path;
    Metadata own;
    std::size_t ticket;
};

// Names in the order the folder yields them, each ended by a NUL in one block of text, and then
// the entries of those that are listed, in the same order.
struct Batch {
    std::string text;
    std::vector<std::size_t> starts;
    std::vector<Entry> entries;
    std::vector<LinkOnAnotherDisk> links;

    std::size_t size() const { return starts.size(); }
    char const* at(std::size_t index) const { return text.data() + starts[index]; }
    std::string_view view(std::size_t index) const
    {
        auto end = index + 1 < starts.size() ? starts[index + 1] - 1 : text.size() - 1;
        return std::string_view(text).substr(starts[index], end - starts[index]);
    }
};

// What a link leads to, for its entry: null lists it as a broken link, as one whose disk did not
// answer in time is listed.
Metadata const* link_target(PathTargets::Target const& target)
{
    return target.metadata ? &*target.metadata : nullptr;
}

// The item has gone since the folder was read, or is not ours to look at.
bool is_left_out(int error)
{
    return error == ENOENT || error == EACCES || error == EPERM;
}

// An item whose metadata cannot be read is left out only when it has gone or is not ours to read;
// after any other failure (a damaged inode: EBADMSG, EIO) it is listed by its name with its size
// and dates unknown. Either way the folder is looked at afresh first: when that fails too, the
// folder itself is gone (a share whose server went away), and so is the listing, which must not
// answer the part it had read.
SysResult<void> read_entries(OpenFolder const& folder, std::string const& path, PathTargets& links, Batch& batch)
{
    batch.entries.reserve(batch.size());
    for (std::size_t index = 0; index < batch.size(); ++index) {
        auto raw_name = batch.view(index);
        auto own = read_metadata_at(folder.fd(), batch.at(index), FollowLinks::No);
        if (!own.is_error()) {
            auto item_path = local_join(path, raw_name);
            if (own.value().type != FileType::Symlink) {
                batch.entries.push_back(entry_from_metadata(std::move(item_path), lossy_utf8(raw_name), own.value(), nullptr));
                continue;
            }
            auto followed = links.follow(folder.fd(), batch.at(index), item_path);
            if (followed.is == PathTargets::Target::Is::Waiting)
                batch.links.push_back({ batch.entries.size(), item_path, own.value(), followed.ticket });
            batch.entries.push_back(entry_from_metadata(std::move(item_path), lossy_utf8(raw_name), own.value(), link_target(followed)));
            continue;
        }
        if (auto again = folder.look_afresh(); again.is_error())
            return again;
        if (!is_left_out(own.error_code()))
            batch.entries.push_back(entry_without_metadata(local_join(path, raw_name), lossy_utf8(raw_name)));
    }
    return { };
}

// Batches of names from the reading thread to the threads that read their metadata. Every batch
// is read by exactly one thread; the reading thread joins in once the folder is read. The first
// failure of the folder itself stops them all.
class BatchQueue {
public:
    BatchQueue(OpenFolder const& folder, std::string const& path) : m_folder(folder), m_path(path) { }

    ~BatchQueue()
    {
        finish();
        for (auto& helper : m_helpers)
            helper.join();
    }

    void publish(Batch batch)
    {
        {
            std::lock_guard lock(m_mutex);
            m_batches.push_back(std::move(batch));
        }
        m_ready.notify_one();
    }

    // Starts the threads that read metadata. Where a thread cannot be started, the ones that
    // could (or, at the end, the reading thread alone) do its share.
    void start_helpers()
    {
        auto count = parallel_parts();
        for (std::size_t helper = 1; helper < count; ++helper) {
            try {
                m_helpers.emplace_back([this] { work(); });
            } catch (std::exception const&) {
                break;
            }
        }
    }

    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_ready.notify_all();
    }

    // The folder can no longer be read: no further batch is read.
    void fail(int error)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_failure == 0)
                m_failure = error;
        }
        m_ready.notify_all();
    }

    // Reads the batches still waiting, then waits for the helpers, and answers every entry in
    // the folder's order, or the errno of the folder's failure.
    SysResult<std::vector<Entry>> collect()
    {
        finish();
        work();
        for (auto& helper : m_helpers)
            helper.join();
        m_helpers.clear();
        if (m_failure != 0)
            return SysResult<std::vector<Entry>>::failure(m_failure);
        m_links.wait();
        for (auto& batch : m_batches) {
            for (auto& link : batch.links) {
                auto target = m_links.answer(link.ticket);
                auto& entry = batch.entries[link.entry];
                entry = entry_from_metadata(std::move(link.path), std::move(entry.name), link.own, link_target(target));
            }
        }
        std::size_t total = 0;
        for (auto const& batch : m_batches)
            total += batch.entries.size();
        std::vector<Entry> entries;
        entries.reserve(total);
        prefault(entries.data(), entries.capacity() * sizeof(Entry));
        for (auto& batch : m_batches) {
            for (auto& entry : batch.entries)
                entries.push_back(std::move(entry));
        }
        return entries;
    }

private:
    void work()
    {
        for (;;) {
            Batch* batch = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return m_next < m_batches.size() || m_finished || m_failure != 0; });
                if (m_failure != 0 || m_next == m_batches.size())
                    return;
                batch = &m_batches[m_next++];
            }
            if (auto read = read_entries(m_folder, m_path, m_links, *batch); read.is_error())
                fail(read.error_code());
        }
    }

    OpenFolder const& m_folder;
    std::string const& m_path;
    // A link whose target has not answered in this time lists as a broken one.
    PathTargets m_links { std::chrono::seconds(1) };
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Batch> m_batches; // A deque: batches being read stay where they are as more arrive.
    std::size_t m_next { 0 };
    bool m_finished { false };
    int m_failure { 0 };
    std::vector<std::thread> m_helpers;
};

}

Result<std::vector<Entry>> LocalFs::list_blocking(std::string const& path)
{
    TRY(check_no_nul(path));
    // Follows a link to a folder: the listing is of the folder it leads to.
    auto folder = TRY(OpenFolder::open(path.c_str()).named(path));

    BatchQueue queue(folder, path);
    Batch batch;
    bool helping = false;
    for (;;) {
        auto next = folder.next();
        if (next.is_error()) {
            // The names stop short of the folder's end: no listing rather than a part of one.
            queue.fail(next.error_code());
            return error_from_io(path, next.error_code());
        }
        auto* item = next.value();
        if (!item)
            break;
        if (is_dot_or_dot_dot(item->d_name))
            continue;
        batch.starts.push_back(batch.text.size());
        batch.text.append(item->d_name, std::strlen(item->d_name) + 1);
        if (batch.size() < batch_size)
            continue;
        queue.publish(std::exchange(batch, Batch { }));
        if (!helping) {
            queue.start_helpers();
            helping = true;
        }
    }
#ifndef NDEBUG
    if (local_seams::after_names_read)
        local_seams::after_names_read(path);
#endif
    if (batch.size() > 0)
        queue.publish(std::move(batch));
    return queue.collect().named(path);
}

}
