/*
 * Keeps small files named after the process run that wrote them, so that a later run can tell
 * leftovers from records still in use. `own_record_stem` builds the part of the name before the
 * dash, `split_stem` takes it apart, and `ended_owner` compares it with the processes now running.
 * An `OwnedRecord` removes its file when dropped; what a killed process leaves behind is found by
 * `RecordFolder::clear_ended`. A folder has to be set first, since with an empty one nothing is
 * written or cleared.
 */
#include "core/util/owned_records.h"

#include "core/util/fd.h"
#include "core/util/write_all.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korvel {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool is_running(pid_t pid)
{
    // Signal 0 is not delivered, it only tests that the process exists; EPERM means it does but
    // belongs to another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool all_of(std::string_view text, bool (*allowed)(char))
{
    // Refusing empty text is what makes `split_stem` reject a stem with a missing part, such as
    // "12..ab".
    if (text.empty())
        return false;
    for (char c : text) {
        if (!allowed(c))
            return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// The start time of `pid` in clock ticks since boot (the 22nd field of /proc/PID/stat, after the
// name in parentheses, which may itself hold spaces and parentheses); empty when it cannot be read.
std::string start_time_of(pid_t pid)
{
    auto stat = read_small_file("/proc/" + std::to_string(pid) + "/stat", 4096);
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return { };
    std::string_view rest = std::string_view(stat).substr(close + 1);
    // Fields 3 to 21 come before it.
    for (int field = 3; field <= 22; ++field) {
        auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            return { };
        rest.remove_prefix(start);
        auto end = rest.find(' ');
        auto value = rest.substr(0, end);
        if (field == 22)
            return all_of(value, is_digit) ? std::string(value) : std::string();
        if (end == std::string_view::npos)
            return { };
        rest.remove_prefix(end);
    }
    return { };
}

// The first eight hex digits of the kernel's boot id, which is new at each boot. Process ids and
// start ticks can repeat after a restart, and this part tells such runs apart.
std::string boot_id()
{
    std::string id;
    for (char c : read_small_file("/proc/sys/kernel/random/boot_id", 64)) {
        if (is_hex_digit(c))
            id.push_back(c);
        if (id.size() == 8)
            break;
    }
    return id.size() == 8 ? id : "00000000";
}

// Syncing a file does not make its name in the folder durable; that takes an fsync of the folder
// itself. Returns 0 or the errno.
int sync_folder(std::string const& dir)
{
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0)
        return errno;
    return 0;
}

// The parts are views into the text given to `split_stem`, which must outlive them. For a bare
// process id `start` and `boot` are empty.
struct Stem {
    std::string_view pid;
    std::string_view start;
    std::string_view boot;
};

// "4711" gives only a pid and "4711.9876.0a1b2c3d" all three parts, while "4711.9876" is refused.
// A third dot fails too, as it lands in `boot` and is no hex digit.
std::optional<Stem> split_stem(std::string_view stem)
{
    auto first = stem.find('.');
    if (first == std::string_view::npos)
        return all_of(stem, is_digit) ? std::optional<Stem>(Stem { stem, { }, { } }) : std::nullopt;
    auto second = stem.find('.', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    Stem parts { stem.substr(0, first), stem.substr(first + 1, second - first - 1), stem.substr(second + 1) };
    if (!all_of(parts.pid, is_digit) || !all_of(parts.start, is_digit) || !all_of(parts.boot, is_hex_digit))
        return std::nullopt;
    return parts;
}

}

std::string own_record_stem()
{
    // Worked out again in a forked child, which is another run.
    static std::mutex mutex;
    static pid_t known_pid = 0;
    static std::string stem;
    std::lock_guard lock(mutex);
    auto pid = ::getpid();
    if (pid != known_pid) {
        auto start = start_time_of(pid);
        // The "0" stands in for an unreadable start time because `split_stem` accepts no empty
        // middle part.
        stem = std::to_string(pid) + "." + (start.empty() ? "0" : start) + "." + boot_id();
        known_pid = pid;
    }
    return stem;
}

void make_record_dir(std::string const& dir)
{
    std::error_code ignored;
    // Parent folders get the default mode, and only the last one is closed to other users.
    // Failures are passed over here and show up when a record is created in the folder.
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ignored);
    ::mkdir(dir.c_str(), 0700);
}

Result<std::string> write_own_record(std::string const& dir, std::string_view text, RecordSync sync)
{
    static std::atomic<unsigned long long> counter { 0 };
    // The counter keeps names apart within one run, and the stem does so between runs, so threads
    // and processes can share a folder.
    auto file = dir + "/" + own_record_stem() + "-" + std::to_string(++counter);
    // O_EXCL makes an existing name an error, so a record never overwrites another file.
    auto create = [&file] { return Fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)); };
    auto fd = create();
    // Someone may have cleaned out the data folder since start-up.
    if (!fd && errno == ENOENT) {
        make_record_dir(dir);
        fd = create();
    }
    if (!fd)
        return error_from_io(file, errno);
    int error = write_all(fd.get(), text);
    if (error == 0 && sync == RecordSync::Yes && ::fsync(fd.get()) != 0)
        error = errno;
    if (error == 0 && sync == RecordSync::Yes)
        error = sync_folder(dir);
    // A record that could not be written or synced in full is removed, so a failed call leaves no
    // partial text for a later run to read.
    if (error != 0) {
        ::unlink(file.c_str());
        return error_from_io(file, error);
    }
    return file;
}

std::optional<RecordOwner> read_record_stem(std::string_view stem)
{
    auto parts = split_stem(stem);
    if (!parts)
        return std::nullopt;
    long long pid = 0;
    auto [end, error] = std::from_chars(parts->pid.data(), parts->pid.data() + parts->pid.size(), pid);
    // Zero and negative ids must not get through, since `kill` takes them as process groups. The
    // upper bound is the largest 32-bit signed value, so the cast to `pid_t` keeps the number.
    if (error != std::errc {} || end != parts->pid.data() + parts->pid.size() || pid <= 0 || pid > 0x7fffffff)
        return std::nullopt;
    return RecordOwner { static_cast<pid_t>(pid), std::string(stem) };
}

std::vector<std::string> names_in(std::string const& folder)
{
    std::vector<std::string> names;
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir)
        return names;
    while (auto* entry = ::readdir(dir.get())) {
        std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

// Gives the owner only when its run is over; names of another form, this run's own records and
// those of live processes give nothing.
std::optional<RecordOwner> ended_owner(std::string const& name)
{
    auto dash = name.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    auto owner = read_record_stem(std::string_view(name).substr(0, dash));
    if (!owner || owner->stem == own_record_stem())
        return std::nullopt;
    auto parts = split_stem(owner->stem);
    // This run writes full stems only, so a bare process id equal to ours is an earlier run's.
    if (parts->start.empty())
        return owner->pid != ::getpid() && is_running(owner->pid) ? std::nullopt : owner;
    // Held in a variable because `own` keeps views into it.
    auto own_stem = own_record_stem();
    auto own = split_stem(own_stem);
    // A record from another boot has ended even if its process id is in use again now.
    if (parts->boot != own->boot || !is_running(owner->pid))
        return owner;
    // Same boot and a live process id: a differing start time shows that the number was reused, so
    // the writer has ended.
    auto start = start_time_of(owner->pid);
    // A process that runs but whose start cannot be read (another user's) is left alone.
    if (start.empty() || start == parts->start)
        return std::nullopt;
    return owner;
}

std::string read_small_file(std::string const& path, std::size_t limit)
{
    // O_NONBLOCK keeps the open from waiting on a named pipe, and O_NOFOLLOW refuses a symbolic
    // link as the last part of the path.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return { };
    std::string text;
    char buffer[4096];
    // Reads on to the end of the file instead of asking for its size first, as files under /proc
    // report a size of 0.
    while (text.size() < limit) {
        auto got = ::read(fd.get(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// The exchange leaves the other path empty for certain, which a plain string move does not
// promise; otherwise both destructors could unlink the same file.
OwnedRecord::OwnedRecord(OwnedRecord&& other) noexcept : m_file(std::exchange(other.m_file, { })) { }

OwnedRecord& OwnedRecord::operator=(OwnedRecord&& other) noexcept
{
    if (this != &other) {
        // The record held so far ends here, before the new one is taken over.
        if (!m_file.empty())
            ::unlink(m_file.c_str());
        m_file = std::exchange(other.m_file, { });
    }
    return *this;
}

OwnedRecord::~OwnedRecord()
{
    if (!m_file.empty())
        ::unlink(m_file.c_str());
}

void RecordFolder::set(std::string dir)
{
    if (!dir.empty())
        make_record_dir(dir);
    // The mutex guards only the string. The folder is made before locking, and `note` and
    // `clear_ended` work on a copy from `dir`, so no thread waits on another's disk access.
    std::lock_guard lock(m_mutex);
    m_dir = std::move(dir);
}

std::string RecordFolder::dir() const
{
    std::lock_guard lock(m_mutex);
    return m_dir;
}

Result<OwnedRecord> RecordFolder::note(std::string_view text, RecordSync sync) const
{
    auto folder = dir();
    if (folder.empty())
        return OwnedRecord();
    return OwnedRecord(TRY(write_own_record(folder, text, sync)));
}

void RecordFolder::clear_ended(std::size_t limit, std::function<Keep(RecordOwner const&, std::string const&)> const& clear) const
{
    auto folder = dir();
    if (folder.empty())
        return;
    // The names are collected before the loop starts, so unlinking does not disturb an open
    // directory listing.
    for (auto const& name : names_in(folder)) {
        auto owner = ended_owner(name);
        if (!owner)
            continue;
        auto file = folder + "/" + name;
        // The callback runs without the mutex held and may use this folder itself. A record it
        // keeps is offered again at the next call.
        if (clear(*owner, read_small_file(file, limit)) == Keep::No)
            ::unlink(file.c_str());
    }
}

}
