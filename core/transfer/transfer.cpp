#include "core/transfer/transfer.h"

#include "core/ops/engine.h"
#include "core/ops/numbered_names.h"
#include "core/ops/refusals.h"
#include "core/ops/run_state.h"
#include "core/recycle/trash_item.h"
#include "core/remote/url.h"
#include "core/runtime/runtime.h"
#include "core/transfer/is_inside.h"
#include "core/transfer/marked_folder.h"
#include "core/util/part_name.h"
#include "core/util/shown_path.h"
#include "core/util/utf8.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace korvel::transfer {

namespace asio = boost::asio;

namespace {

using ops::Force;
using ops::Measure;

constexpr int deepest_folder = 63;
constexpr std::uint64_t numbered_candidates = 10'000;
// Small files of one folder are copied this many at a time, so that their opens, reads, writes
// and closes overlap instead of each waiting out the server's round trips one after another.
constexpr std::size_t files_in_flight = 16;
constexpr std::uint64_t small_file_limit = 256 * 1024;

bool is_folder(EntryKind kind) { return kind == EntryKind::Dir || kind == EntryKind::Package; }

// Local locations are absolute paths; a server's are sftp:// addresses.
bool is_local(std::string_view location) { return location.starts_with('/'); }

char const* verb_of(bool move) { return move ? "move" : "copy"; }

std::string quoted(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

// The path an error names for a location: a server's own path, or the local path itself.
std::string error_path(std::string const& location)
{
    if (!location.starts_with("sftp://"))
        return location;
    auto url = remote::RemoteUrl::parse(location);
    if (url.is_error())
        return location;
    return url.value().path.empty() ? std::string("/") : url.value().path;
}

// A move whose source could not be removed after its copy names the source, whatever child of
// it was the one that stayed.
Error naming_source(Error error, std::string const& source)
{
    auto path = error_path(source);
    if (error.path() == path || error.path().empty())
        return error;
    return told_of(error, path);
}

Result<void> as_void(Result<std::optional<std::string>> result)
{
    if (result.is_error())
        return result.release_error();
    return { };
}

// The working state of one transfer: the outcome's lists, the counters, the policy and the copy
// buffer (all in RunState, shared with the local engine), and the two sides.
class Transfer {
public:
    Transfer(Sides sides, ops::Reporter& reporter, ops::ConflictPolicy policy, std::atomic<bool> const& cancel,
        bool local_destination)
        : m_sides(std::move(sides)), m_state(policy, cancel, reporter), m_local_destination(local_destination) { }

    ops::RunState& state() { return m_state; }
    bool cancelled() const { return m_state.is_cancelled(); }
    Vfs& source() { return *m_sides.source; }
    Vfs& destination() { return *m_sides.destination; }
    bool same_server() const { return m_sides.same_server; }
    std::string place(std::string const& location) const
    {
        return m_sides.place_of ? m_sides.place_of(location) : location;
    }

    // Whether a source item that cannot be looked up again is recorded as the job's error.
    enum class Record { No, Yes };
    Async<Entry> source_entry(std::string location);
    Async<std::vector<Entry>> source_children(std::string folder, Record record);
    boost::asio::awaitable<Measure> measure(Entry const& entry);
    Async<std::string> free_name(std::string folder, std::string name, bool folder_kind);
    Async<void> transfer_source(Result<Entry> found, std::string destination, bool move);
    Async<std::optional<std::string>> transfer_item(std::string name, std::string folder, Entry entry, bool move);
    Async<void> transfer_entry(Entry entry, std::string parent, std::string name, int depth);

private:
    Async<bool> is_own_target(Entry const& entry, std::string const& destination, bool move);
    Async<bool> is_one_folder(std::string source_folder, std::string destination_folder, bool move);
    Async<bool> holds_source(Entry const& existing, Entry const& entry);
    Async<std::optional<std::size_t>> find_folder(Vfs& marked, std::string folder, Vfs& looked, std::vector<std::string> places);
    Async<Stamp> stamp_for_move(Entry const& entry, bool move);
    Async<void> remove_source(Entry const& entry, Stamp const& copied);
    Async<void> merge(std::string target, Entry entry, bool move);
    Async<std::optional<std::string>> settle(std::string& name, std::string folder, Entry const& entry, Entry const& existing,
        bool& replacing);
    Async<std::optional<std::string>> place_item(std::string name, std::string folder, Entry entry, bool move);
    Async<void> copy_file(Entry const& entry, std::string folder, std::string name, std::span<std::byte> buffer);
    Async<std::string> write_part(Entry const& entry, std::string const& folder, std::span<std::byte> buffer);
    boost::asio::awaitable<void> copy_into(std::optional<Result<void>>* out, Entry const& entry, std::string const& folder,
        std::span<std::byte> buffer);
    Async<void> copy_small_files(std::vector<Entry>& batch, std::string const& folder);
    Async<std::optional<std::string>> replace(Entry entry, std::string folder, std::string name, bool move);
    Async<void> put_in_place(std::string part, std::string target, bool folder = false);
    Async<void> drop_part(std::string part, bool folder = false);
    Result<void> check_name(Entry const& child);
    Result<void> note_folder(std::string const& folder);

    Sides m_sides;
    ops::RunState m_state;
    bool m_local_destination;
    // Whether each source folder met so far is the destination folder itself.
    std::map<std::string, bool> m_own_folders;
    // One buffer for each small file in flight, made on first use.
    std::vector<std::vector<std::byte>> m_small_buffers;
};

// The local folders this transfer writes part names and markers into are recorded while it runs.
Result<void> Transfer::note_folder(std::string const& folder)
{
    if (!is_local(folder))
        return { };
    return m_state.note_part_folder(folder);
}

// The source's entry; one whose name shows U+FFFD carries its real location and name instead,
// so that the copy keeps the name's bytes and its children are found under them.
Async<Entry> Transfer::source_entry(std::string location)
{
    if (holds_replacement(location)) {
        auto real = co_await source().real_location(std::move(location));
        if (real.is_error())
            co_return real.release_error();
        location = real.release_value();
    }
    auto found = co_await source().stat(location);
    if (found.is_error() || !holds_replacement(found.value().name))
        co_return std::move(found);
    auto segments = source().segments(location);
    if (!segments.empty())
        found.value().name = std::move(segments.back().name);
    found.value().path = std::move(location);
    co_return std::move(found);
}

// The folder's items. Names that show U+FFFD may stand for other bytes, and two of them may show
// alike, so those items are looked up again under their real names: each is then copied as
// itself and keeps its name. One that cannot be looked up is left out, as a listing leaves out
// what it cannot read, and recorded when `record` says so.
Async<std::vector<Entry>> Transfer::source_children(std::string folder, Record record)
{
    auto listed = co_await source().list(folder);
    if (listed.is_error())
        co_return std::move(listed);
    auto& entries = listed.value();
    auto shown = [](Entry const& entry) { return holds_replacement(entry.name); };
    if (std::none_of(entries.begin(), entries.end(), shown))
        co_return std::move(listed);
    auto names = co_await source().real_names(folder);
    if (names.is_error())
        co_return names.release_error();
    std::erase_if(entries, shown);
    for (auto& name : names.value()) {
        if (!holds_replacement(lossy_utf8(name)))
            continue;
        auto location = source().join(folder, name);
        auto found = co_await source().stat(location);
        if (found.is_error()) {
            if (record == Record::Yes && !found.error().is(ErrorKind::NotFound))
                m_state.record_error(location, found.error());
            continue;
        }
        auto& entry = entries.emplace_back(found.release_value());
        entry.name = std::move(name);
        entry.path = std::move(location);
    }
    co_return std::move(listed);
}

boost::asio::awaitable<Measure> Transfer::measure(Entry const& entry)
{
    if (!is_folder(entry.kind)) {
        Measure single { entry.size, 1 };
        co_return single;
    }
    Measure total { 0, 1 };
    std::vector<std::pair<std::string, int>> stack { { entry.path, 0 } };
    while (!stack.empty()) {
        auto [path, depth] = std::move(stack.back());
        stack.pop_back();
        if (depth > deepest_folder || cancelled())
            continue;
        auto listed = co_await source_children(path, Record::No);
        if (listed.is_error())
            continue;
        for (auto const& child : listed.value()) {
            total.items += 1;
            if (is_folder(child.kind))
                stack.emplace_back(child.path, depth + 1);
            else
                total.bytes += child.size;
        }
    }
    co_return total;
}

// A name a server gave must stay one component under the folder it is joined onto.
Result<void> Transfer::check_name(Entry const& child)
{
    if (is_plain_name(child.name))
        return { };
    m_state.record_error(child.path, Error::invalid_name(child.name));
    return Error::invalid_name(child.name);
}

Async<std::string> Transfer::free_name(std::string folder, std::string name, bool folder_kind)
{
    auto parts = ops::numbered_names(name, folder_kind ? ops::ItemIsFolder::Yes : ops::ItemIsFolder::No);
    for (std::uint64_t tried = 0; tried < numbered_candidates; ++tried) {
        auto candidate = ops::numbered_name(parts, parts.first_number + tried);
        auto location = destination().join(folder, candidate);
        auto found = co_await destination().stat(location);
        if (!found.is_error())
            continue;
        if (found.error().is(ErrorKind::NotFound))
            co_return candidate;
        co_return found.release_error();
    }
    co_return Error::already_exists(destination().join(folder, name));
}

Async<void> Transfer::transfer_source(Result<Entry> found, std::string destination, bool move)
{
    if (found.is_error())
        co_return found.release_error();
    auto entry = found.release_value();
    if (same_server() && is_folder(entry.kind) && is_inside(place(destination), place(entry.path)))
        co_return Error::into_itself(verb_of(move), entry.path);
    if (!is_plain_name(entry.name))
        co_return Error::invalid_name(entry.name);

    auto name = entry.name;
    auto own = co_await is_own_target(entry, destination, move);
    if (own.is_error())
        co_return own.release_error();
    if (own.value()) {
        if (move) {
            auto measured = co_await measure(entry);
            m_state.set_current_item(entry.name);
            m_state.add_done(measured.bytes, measured.items);
            co_return Result<void> { };
        }
        auto numbered = co_await free_name(destination, name, is_folder(entry.kind));
        if (numbered.is_error())
            co_return numbered.release_error();
        name = numbered.release_value();
    }

    auto placed = co_await transfer_item(name, destination, entry, move);
    if (placed.is_error())
        co_return placed.release_error();
    if (auto final_location = placed.release_value()) {
        m_state.outcome().placed.push_back(ops::Placed { entry.path, *final_location });
        m_state.outcome().created.push_back(std::move(*final_location));
    }
    co_return Result<void> { };
}

// Whether the source's target in `destination` is the source itself: within one server by their
// server paths, and otherwise, once for each folder the sources come from, by a marker.
Async<bool> Transfer::is_own_target(Entry const& entry, std::string const& destination, bool move)
{
    if (same_server() && place(this->destination().join(destination, entry.name)) == place(entry.path))
        co_return true;
    // Within one session a move is the server's own rename, which never loses the item.
    if (m_sides.same_session)
        co_return false;
    auto folder = source().parent(entry.path);
    if (!folder)
        co_return false;
    if (auto known = m_own_folders.find(*folder); known != m_own_folders.end())
        co_return known->second;
    auto one = co_await is_one_folder(*folder, destination, move);
    if (one.is_error())
        co_return one.release_error();
    m_own_folders.emplace(*folder, one.value());
    co_return one.value();
}

// Whether a folder on the source side is the one on the destination side. The marker goes where
// the job writes anyway: into the destination for a copy, which leaves its sources as they were;
// for a move, on the local side, where making and removing it costs no round trip.
Async<bool> Transfer::is_one_folder(std::string source_folder, std::string destination_folder, bool move)
{
    bool mark_destination = !move || (is_local(destination_folder) && !is_local(source_folder));
    auto& marked = mark_destination ? destination() : source();
    auto& looked = mark_destination ? source() : destination();
    auto folder = mark_destination ? std::move(destination_folder) : std::move(source_folder);
    std::vector<std::string> other(1, mark_destination ? std::move(source_folder) : std::move(destination_folder));
    auto found = co_await find_folder(marked, std::move(folder), looked, std::move(other));
    if (found.is_error())
        co_return found.release_error();
    co_return found.value().has_value();
}

// Whether replacing the folder `existing` would remove the source, which it would then be or hold:
// its marker is looked for in the source and in every folder above it.
Async<bool> Transfer::holds_source(Entry const& existing, Entry const& entry)
{
    // A replace removes a link itself, never what it leads to.
    if (m_sides.same_session || !is_folder(existing.kind) || existing.symlink)
        co_return false;
    std::vector<std::string> chain { entry.path };
    for (auto above = source().parent(entry.path); above; above = source().parent(*above))
        chain.push_back(*above);
    auto found = co_await find_folder(destination(), existing.path, source(), std::move(chain));
    if (found.is_error())
        co_return found.release_error();
    co_return found.value().has_value();
}

Async<std::optional<std::size_t>> Transfer::find_folder(Vfs& marked, std::string folder, Vfs& looked,
    std::vector<std::string> places)
{
    if (auto noted = note_folder(folder); noted.is_error())
        co_return noted.release_error();
    co_return co_await find_marked_folder(marked, std::move(folder), looked, std::move(places), m_state.cancel_flag());
}

// The source as it is read for a move, so that it is removed only while it is still that item.
Async<Stamp> Transfer::stamp_for_move(Entry const& entry, bool move)
{
    if (!move)
        co_return Stamp { };
    co_return co_await source().stamp(entry.path);
}

// Removes a moved source, unless it changed since it was read for the copy: then it is no longer
// the item that was copied, and both stay.
Async<void> Transfer::remove_source(Entry const& entry, Stamp const& copied)
{
    auto now = co_await source().stamp(entry.path);
    if (now.is_error())
        co_return naming_source(now.release_error(), entry.path);
    if (now.value() != copied)
        co_return ops::moved_source_changed(error_path(entry.path));
    auto removed = co_await source().remove(entry.path);
    if (removed.is_error())
        co_return naming_source(removed.release_error(), entry.path);
    co_return Result<void> { };
}

Async<std::optional<std::string>> Transfer::transfer_item(std::string name, std::string folder, Entry entry, bool move)
{
    if (cancelled())
        co_return Error::cancelled();
    auto target = destination().join(folder, name);
    auto existing = co_await destination().stat(target);
    if (existing.is_error()) {
        if (!existing.error().is(ErrorKind::NotFound))
            co_return existing.release_error();
        co_return co_await place_item(std::move(name), std::move(folder), std::move(entry), move);
    }
    // A link to a folder may lead outside the destination: it is a conflict, never merged into.
    bool through_link = m_local_destination && existing.value().symlink;
    if (is_folder(entry.kind) && is_folder(existing.value().kind) && !through_link) {
        auto merged = co_await merge(target, std::move(entry), move);
        if (merged.is_error())
            co_return merged.release_error();
        co_return std::optional<std::string>(std::move(target));
    }
    bool replacing = false;
    auto settled = co_await settle(name, folder, entry, existing.value(), replacing);
    if (settled.is_error() || !settled.value())
        co_return settled;
    if (replacing)
        co_return co_await replace(std::move(entry), std::move(folder), std::move(name), move);
    co_return co_await place_item(std::move(name), std::move(folder), std::move(entry), move);
}

Async<void> Transfer::merge(std::string target, Entry entry, bool move)
{
    // A link may lead the target back to the source: every child of a move would then replace
    // itself and be removed. A copy that replaces a child with itself loses nothing.
    if (move && !m_sides.same_session) {
        auto one = co_await is_one_folder(entry.path, target, move);
        if (one.is_error())
            co_return one.release_error();
        if (one.value())
            co_return Error::into_itself(verb_of(move), entry.path);
    }
    auto children = co_await source_children(entry.path, Record::Yes);
    if (children.is_error())
        co_return children.release_error();
    for (auto& child : children.value()) {
        if (cancelled())
            co_return Error::cancelled();
        if (check_name(child).is_error())
            continue;
        auto name = child.name;
        auto path = child.path;
        auto result = co_await transfer_item(std::move(name), target, std::move(child), move);
        auto handled = m_state.record_item_result(path, as_void(std::move(result)));
        if (handled.is_error())
            co_return handled;
    }
    m_state.add_done(0, 1);
    if (move) {
        // A source folder that still holds something stays; both failures are ignored.
        auto again = co_await source().list(entry.path);
        if (!again.is_error() && again.value().empty()) {
            auto removed = co_await source().remove(entry.path);
            (void)removed;
        }
    }
    co_return Result<void> { };
}

// Decides a conflict by the policy or by asking. Answers the target location to go on with (in
// `name` a numbered name for keep both), none for a skip, or the error that ends the item.
Async<std::optional<std::string>> Transfer::settle(std::string& name, std::string folder, Entry const& entry, Entry const& existing,
    bool& replacing)
{
    auto resolution = ops::Resolution::Cancel;
    switch (m_state.policy()) {
    case ops::ConflictPolicy::Ask: {
        m_state.report(Force::Yes);
        auto answer = m_state.reporter().conflict(entry, existing);
        if (answer.apply_to_all)
            m_state.set_policy(ops::policy_of(answer.resolution));
        resolution = answer.resolution;
        break;
    }
    case ops::ConflictPolicy::Replace:
        resolution = ops::Resolution::Replace;
        break;
    case ops::ConflictPolicy::Skip:
        resolution = ops::Resolution::Skip;
        break;
    case ops::ConflictPolicy::KeepBoth:
        resolution = ops::Resolution::KeepBoth;
        break;
    }
    if (cancelled())
        co_return Error::cancelled();

    switch (resolution) {
    case ops::Resolution::Replace: {
        // Deleting a target that is or holds the source would delete what is being placed.
        if (same_server() && is_inside(place(entry.path), place(existing.path)))
            co_return ops::replace_holds_source(existing.path, entry.path);
        auto holds = co_await holds_source(existing, entry);
        if (holds.is_error())
            co_return holds.release_error();
        if (holds.value())
            co_return ops::replace_holds_source(existing.path, entry.path);
        // The old item stays until the new one is whole beside it.
        replacing = true;
        co_return std::optional<std::string>(existing.path);
    }
    case ops::Resolution::Skip: {
        auto measured = co_await measure(entry);
        m_state.add_skipped();
        m_state.add_done(measured.bytes, measured.items);
        co_return std::optional<std::string>();
    }
    case ops::Resolution::KeepBoth: {
        auto numbered = co_await free_name(folder, name, is_folder(entry.kind));
        if (numbered.is_error())
            co_return numbered.release_error();
        name = numbered.release_value();
        co_return std::optional<std::string>(destination().join(folder, name));
    }
    case ops::Resolution::Cancel:
        break;
    }
    co_return Error::cancelled();
}

Async<std::optional<std::string>> Transfer::place_item(std::string name, std::string folder, Entry entry, bool move)
{
    auto target = destination().join(folder, name);
    if (move && m_sides.same_session) {
        auto measured = co_await measure(entry);
        auto moved = co_await source().move_to(entry.path, target);
        if (moved.is_error())
            co_return moved.release_error();
        m_state.set_current_item(entry.name);
        m_state.add_done(measured.bytes, measured.items);
        co_return std::optional<std::string>(std::move(target));
    }
    auto read_as = co_await stamp_for_move(entry, move);
    if (read_as.is_error())
        co_return read_as.release_error();
    auto errors_before = m_state.outcome().errors.size();
    auto copied = co_await transfer_entry(entry, folder, name, 0);
    if (copied.is_error())
        co_return copied.release_error();
    if (move && m_state.outcome().errors.size() == errors_before) {
        auto removed = co_await remove_source(entry, read_as.value());
        if (removed.is_error())
            co_return removed.release_error();
    }
    co_return std::optional<std::string>(std::move(target));
}

Async<void> Transfer::transfer_entry(Entry entry, std::string parent, std::string name, int depth)
{
    if (cancelled())
        co_return Error::cancelled();
    m_state.set_current_item(entry.name);
    auto target = destination().join(parent, name);

    if (is_folder(entry.kind)) {
        if (depth > deepest_folder)
            co_return Error::other(quoted(entry.name) + " is nested too deeply; a link may lead to a folder that holds it");
        auto made = co_await destination().create_dir(parent, name);
        if (made.is_error())
            co_return made.release_error();
        auto children = co_await source_children(entry.path, Record::Yes);
        if (children.is_error())
            co_return children.release_error();
        std::vector<Entry> small_files;
        for (auto& child : children.value()) {
            if (cancelled())
                co_return Error::cancelled();
            if (check_name(child).is_error())
                continue;
            bool small = child.kind == EntryKind::File && child.size <= small_file_limit;
            if (small) {
                small_files.push_back(std::move(child));
                if (small_files.size() < files_in_flight)
                    continue;
            }
            auto copied = co_await copy_small_files(small_files, target);
            if (copied.is_error())
                co_return copied;
            if (small)
                continue;
            auto child_name = child.name;
            auto path = child.path;
            auto result = co_await transfer_entry(std::move(child), target, std::move(child_name), depth + 1);
            auto handled = m_state.record_item_result(path, std::move(result));
            if (handled.is_error())
                co_return handled;
        }
        auto copied = co_await copy_small_files(small_files, target);
        if (copied.is_error())
            co_return copied;
        if (entry.modified) {
            auto set = co_await destination().set_modified(target, *entry.modified);
            (void)set;
        }
        m_state.add_done(0, 1);
        co_return Result<void> { };
    }
    if (entry.kind == EntryKind::File)
        co_return co_await copy_file(entry, std::move(parent), std::move(name), m_state.copy_buffer());
    co_return Error::other(quoted(entry.name) + " is not a file or folder, so it can\u2019t be copied here");
}

// Writes the file whole under a part name in `folder`, with its time set; answers the part's
// location. A stop or failure removes the part.
Async<std::string> Transfer::write_part(Entry const& entry, std::string const& folder, std::span<std::byte> buffer)
{
    auto opened = co_await source().open_read(entry.path);
    if (opened.is_error())
        co_return opened.release_error();
    auto reader = opened.release_value();
    if (auto noted = note_folder(folder); noted.is_error())
        co_return noted.release_error();
    auto part = destination().join(folder, make_part_name());
    auto created = co_await destination().write_file(part);
    if (created.is_error()) {
        // A stop abandons an OPEN the server may still carry out.
        if (cancelled())
            (void)co_await drop_part(part);
        co_return created.release_error();
    }
    auto writer = created.release_value();

    Result<void> stop;
    for (;;) {
        if (cancelled()) {
            stop = Error::cancelled();
            break;
        }
        auto read = co_await reader->read(buffer);
        if (read.is_error()) {
            stop = read.release_error();
            break;
        }
        auto count = read.value();
        if (count == 0)
            break;
        std::size_t written = 0;
        while (written < count && !stop.is_error()) {
            auto piece = std::span<std::byte const>(buffer.data() + written, count - written);
            auto wrote = co_await writer->write(piece);
            if (wrote.is_error())
                stop = wrote.release_error();
            else if (wrote.value() == 0)
                stop = Error::io(part, IoError::custom("failed to write whole buffer"));
            else
                written += wrote.value();
        }
        if (stop.is_error())
            break;
        m_state.add_done(count, 0);
    }
    if (!stop.is_error()) {
        auto shut = co_await writer->shutdown();
        if (shut.is_error())
            stop = shut.release_error();
    }
    if (stop.is_error()) {
        writer.reset();
        reader.reset();
        auto removed = co_await drop_part(part);
        (void)removed;
        co_return stop.release_error();
    }
    if (entry.modified) {
        auto set = co_await destination().set_modified(part, *entry.modified);
        (void)set;
    }
    co_return part;
}

// Removes a part given up. A server may be the reason for that and not answer for a while: a file
// there is removed without waiting, and a folder after a stop in the background, rather than
// hold the job up.
Async<void> Transfer::drop_part(std::string part, bool folder)
{
    if (m_local_destination)
        co_return co_await destination().remove(part);
    if (!folder)
        co_return co_await destination().discard_file(part);
    if (!cancelled())
        co_return co_await destination().remove(part);
    auto remove = [](std::shared_ptr<Vfs> side, std::string path) -> asio::awaitable<void> {
        auto removed = co_await side->remove(std::move(path));
        (void)removed;
    };
    asio::co_spawn(blocking_pool(), remove(m_sides.destination, std::move(part)), asio::detached);
    co_return Result<void> { };
}

// Gives the whole part its real name, never over another item.
Async<void> Transfer::put_in_place(std::string part, std::string target, bool folder)
{
    auto moved = co_await destination().move_to(part, target);
    if (moved.is_error()) {
        auto removed = co_await drop_part(part, folder);
        (void)removed;
        co_return moved.release_error();
    }
    co_return Result<void> { };
}

Async<void> Transfer::copy_file(Entry const& entry, std::string folder, std::string name, std::span<std::byte> buffer)
{
    auto part = co_await write_part(entry, folder, buffer);
    if (part.is_error())
        co_return part.release_error();
    auto placed = co_await put_in_place(part.release_value(), destination().join(folder, name));
    if (placed.is_error())
        co_return placed.release_error();
    m_state.add_done(0, 1);
    co_return Result<void> { };
}

boost::asio::awaitable<void> Transfer::copy_into(std::optional<Result<void>>* out, Entry const& entry,
    std::string const& folder, std::span<std::byte> buffer)
{
    m_state.set_current_item(entry.name);
    out->emplace(co_await copy_file(entry, folder, entry.name, buffer));
}

// Copies the gathered small files into `folder` side by side, then records their results in the
// order listed. Empties `batch`; answers the error that ends the folder, if any.
Async<void> Transfer::copy_small_files(std::vector<Entry>& batch, std::string const& folder)
{
    if (batch.empty())
        co_return Result<void> { };
    auto executor = co_await asio::this_coro::executor;
    if (m_small_buffers.size() < batch.size())
        m_small_buffers.resize(batch.size(), std::vector<std::byte>(small_file_limit));
    std::vector<std::optional<Result<void>>> results(batch.size());
    using Copy = decltype(asio::co_spawn(executor, std::declval<asio::awaitable<void>>(), asio::deferred));
    std::vector<Copy> copies;
    copies.reserve(batch.size());
    for (std::size_t index = 0; index < batch.size(); ++index)
        copies.push_back(asio::co_spawn(executor,
            copy_into(&results[index], batch[index], folder, std::span(m_small_buffers[index])), asio::deferred));
    // Every copy has ended when the group completes, a stop included, so nothing outlives
    // `results` or `batch`.
    auto [order, failures] = co_await asio::experimental::make_parallel_group(std::move(copies))
                                 .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    (void)order;
    for (auto const& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    auto files = std::move(batch);
    batch.clear();
    for (std::size_t index = 0; index < files.size(); ++index) {
        auto result = results[index] ? std::move(*results[index]) : Result<void>(Error::cancelled());
        auto handled = m_state.record_item_result(files[index].path, std::move(result));
        if (handled.is_error())
            co_return handled;
    }
    co_return Result<void> { };
}

// Replace: the new item is made whole under a part name beside the old one, and only then takes
// its place; until that moment a stop or failure leaves the old item as it was.
Async<std::optional<std::string>> Transfer::replace(Entry entry, std::string folder, std::string name, bool move)
{
    auto target = destination().join(folder, name);
    if (move && m_sides.same_session) {
        auto measured = co_await measure(entry);
        auto moved = co_await source().replace_with(entry.path, target);
        if (moved.is_error())
            co_return moved.release_error();
        if (moved.value()) {
            auto removed = co_await source().remove(*moved.value());
            (void)removed;
        }
        m_state.outcome().replaced_removed.push_back(target);
        m_state.set_current_item(entry.name);
        m_state.add_done(measured.bytes, measured.items);
        co_return std::optional<std::string>(std::move(target));
    }

    auto read_as = co_await stamp_for_move(entry, move);
    if (read_as.is_error())
        co_return read_as.release_error();
    std::string part;
    bool new_folder = entry.kind != EntryKind::File;
    if (!new_folder) {
        auto written = co_await write_part(entry, folder, m_state.copy_buffer());
        if (written.is_error())
            co_return written.release_error();
        part = written.release_value();
    } else {
        if (auto noted = note_folder(folder); noted.is_error())
            co_return noted.release_error();
        auto part_name = make_part_name();
        part = destination().join(folder, part_name);
        auto errors_before = m_state.outcome().errors.size();
        auto copied = co_await transfer_entry(entry, folder, part_name, 0);
        if (copied.is_error() || m_state.outcome().errors.size() != errors_before) {
            // A folder that is not whole replaces nothing; what went wrong is recorded.
            auto removed = co_await drop_part(part, true);
            (void)removed;
            if (copied.is_error())
                co_return copied.release_error();
            co_return std::optional<std::string>();
        }
    }

    // On a local disk with a Trash the old item goes there, so undo can bring it back.
    if (m_local_destination) {
        auto trashed = co_await run_blocking(waits_on_item(target), [&target] { return recycle::trash_item(target); });
        if (!trashed.is_error() && trashed.value()) {
            m_state.outcome().replaced.push_back(*trashed.value());
            auto placed = co_await put_in_place(part, target, new_folder);
            if (placed.is_error())
                co_return placed.release_error();
            part.clear();
        } else if (!trashed.is_error() || trashed.error().is(ErrorKind::NotFound)) {
            // Nothing there to keep any more. Any other refusal: no Trash to use, so the swap below.
            auto placed = co_await put_in_place(part, target, new_folder);
            if (placed.is_error())
                co_return placed.release_error();
            part.clear();
        }
    }
    if (!part.empty()) {
        auto swapped = co_await destination().replace_with(part, target);
        if (swapped.is_error()) {
            auto removed = co_await drop_part(part, new_folder);
            (void)removed;
            co_return swapped.release_error();
        }
        if (swapped.value()) {
            auto removed = co_await destination().remove(*swapped.value());
            (void)removed;
        }
        m_state.outcome().replaced_removed.push_back(target);
    }
    if (entry.kind == EntryKind::File)
        m_state.add_done(0, 1);

    if (move) {
        auto removed = co_await remove_source(entry, read_as.value());
        if (removed.is_error())
            co_return removed.release_error();
    }
    co_return std::optional<std::string>(std::move(target));
}

Async<ops::Outcome> transfer_all(Sides sides, ops::Reporter& reporter, ops::JobSpec spec, std::atomic<bool> const& cancel)
{
    // A stop abandons what is awaited; the clean-up after it must still run.
    co_await asio::this_coro::throw_if_cancelled(false);

    if (spec.kind == ops::JobKind::Trash || spec.kind == ops::JobKind::Delete)
        co_return Error::other("Only copies and moves can involve a server");
    if (!spec.destination)
        co_return Error::other("No destination folder was given");
    // Locations keep their bytes: a local one arrives as the item's real path, and one that shows
    // U+FFFD is looked up under its real names.
    auto destination = std::move(*spec.destination);
    if (holds_replacement(destination)) {
        auto real = co_await sides.destination->real_location(std::move(destination));
        if (real.is_error())
            co_return real.release_error();
        destination = real.release_value();
    }
    auto sources = std::move(spec.sources);
    bool move = spec.kind == ops::JobKind::Move;

    auto folder = co_await sides.destination->stat(destination);
    if (folder.is_error())
        co_return folder.release_error();
    if (!is_folder(folder.value().kind))
        co_return Error::not_a_directory(destination);

    Transfer transfer(std::move(sides), reporter, spec.conflict, cancel, destination.starts_with('/'));
    auto& state = transfer.state();
    std::vector<Result<Entry>> found;
    for (auto const& source : sources) {
        if (transfer.cancelled())
            co_return Error::cancelled();
        auto entry = co_await transfer.source_entry(source);
        if (!entry.is_error()) {
            auto measured = co_await transfer.measure(entry.value());
            state.progress().total_bytes += measured.bytes;
            state.progress().total_items += measured.items;
        }
        found.push_back(std::move(entry));
    }
    state.report(Force::Yes);

    for (std::size_t index = 0; index < sources.size(); ++index) {
        if (transfer.cancelled())
            co_return Error::cancelled();
        auto result = co_await transfer.transfer_source(std::move(found[index]), destination, move);
        auto handled = state.record_item_result(sources[index], std::move(result));
        if (handled.is_error())
            co_return handled.release_error();
    }
    state.clear_current_item();
    state.report(Force::Yes);
    auto outcome = std::move(state.outcome());
    outcome.done_items = state.progress().done_items;
    co_return outcome;
}

// Looks at the cancel flag often, and turns it into a cancellation of what the transfer awaits.
struct StopWatch {
    explicit StopWatch(asio::any_io_executor executor) : timer(std::move(executor)) { }
    asio::cancellation_signal signal;
    asio::steady_timer timer;
    bool done { false };
};

asio::awaitable<void> watch_for_stop(std::shared_ptr<StopWatch> watch, std::atomic<bool> const& cancel)
{
    while (!watch->done) {
        if (cancel) {
            watch->signal.emit(asio::cancellation_type::terminal);
            co_return;
        }
        watch->timer.expires_after(std::chrono::milliseconds(20));
        boost::system::error_code ignored;
        co_await watch->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
}

}

Async<ops::Outcome> run_transfer(Sides sides, ops::Reporter& reporter, ops::JobSpec spec, std::atomic<bool> const& cancel)
{
    auto executor = co_await asio::this_coro::executor;
    auto watch = std::make_shared<StopWatch>(executor);
    asio::co_spawn(executor, watch_for_stop(watch, cancel), asio::detached);
    std::optional<Result<ops::Outcome>> outcome;
    auto work = [](std::optional<Result<ops::Outcome>>* out, Async<ops::Outcome> body) -> asio::awaitable<void> {
        out->emplace(co_await std::move(body));
    };
    co_await asio::co_spawn(executor, work(&outcome, transfer_all(std::move(sides), reporter, std::move(spec), cancel)),
        asio::bind_cancellation_slot(watch->signal.slot(), asio::use_awaitable));
    watch->done = true;
    watch->timer.cancel();
    co_return std::move(*outcome);
}

}
