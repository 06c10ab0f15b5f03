#include "core/rename/rename_journal.h"

#include "core/entry/metadata.h"
#include "core/rename/batch_lock.h"
#include "core/rename/rename_pairs_locked.h"
#include "core/util/base64.h"
#include "core/util/fd.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::rename {

namespace {

constexpr char const* journal_header = "korvel-rename-journal 1";

std::mutex dir_mutex;
std::string journal_dir; // Guarded by dir_mutex.

std::string current_dir()
{
    std::lock_guard lock(dir_mutex);
    return journal_dir;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool exists(std::string const& path)
{
    return !read_metadata(path, FollowLinks::No).is_error();
}

bool is_running(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

int sync_folder(std::string const& dir)
{
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0)
        return errno;
    return 0;
}

int write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        auto written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::string journal_text(std::span<JournalRing const> rings)
{
    std::string text = journal_header;
    text += '\n';
    for (auto const& ring : rings) {
        text += "ring " + std::to_string(ring.items.size()) + ' ' + encode_base64(ring.temporary) + '\n';
        for (auto const& item : ring.items) {
            text += "item " + std::to_string(item.device) + ' ' + std::to_string(item.inode) + ' '
                + encode_base64(item.source) + ' ' + encode_base64(item.target) + '\n';
        }
    }
    text += "end\n";
    return text;
}

std::optional<std::string> read_path(std::istream& in)
{
    std::string word;
    if (!(in >> word))
        return std::nullopt;
    auto path = decode_base64(word);
    if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

// None for a journal that is not whole: one cut short was being written when its run ended,
// before any of its renames.
std::optional<std::vector<JournalRing>> parse_journal(std::string const& text)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != journal_header)
        return std::nullopt;
    std::vector<JournalRing> rings;
    std::string word;
    while (in >> word) {
        if (word == "end")
            return rings;
        std::size_t count = 0;
        if (word != "ring" || !(in >> count) || count == 0 || count > 10'000'000)
            return std::nullopt;
        JournalRing ring;
        auto temporary = read_path(in);
        if (!temporary)
            return std::nullopt;
        ring.temporary = std::move(*temporary);
        for (std::size_t i = 0; i < count; ++i) {
            BatchItem item;
            if (!(in >> word) || word != "item" || !(in >> item.device >> item.inode))
                return std::nullopt;
            auto source = read_path(in);
            auto target = read_path(in);
            if (!source || !target)
                return std::nullopt;
            item.source = std::move(*source);
            item.target = std::move(*target);
            ring.items.push_back(std::move(item));
        }
        rings.push_back(std::move(ring));
    }
    return std::nullopt;
}

std::string read_small_file(std::string const& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return { };
    std::string text;
    char buffer[65536];
    while (true) {
        auto got = ::read(fd.get(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Where the file system cannot swap names, the first item went to the temporary name and the
// others followed one by one, the last first, each onto the name the one before had freed; the
// first then takes its target. Going on from wherever the run stopped: every rename below is
// refused (nothing replaced) unless its turn has come.
void finish_through_temporary(JournalRing const& ring)
{
    auto const& items = ring.items;
    for (auto i = items.size() - 1; i > 0; --i)
        (void)move_without_replacing(items[i].source, items[i].target);
    if (move_without_replacing(ring.temporary, items[0].target) != 0)
        (void)move_without_replacing(ring.temporary, items[0].source);
}

// Swapped ring: every name of the ring still holds one of its items, in some order. Each is
// found by its inode; a ring found all at its old or all at its new names is left alone.
void finish_by_exchanges(JournalRing const& ring)
{
    auto const& items = ring.items;
    auto count = items.size();
    if (count < 2)
        return;
    constexpr auto nobody = static_cast<std::size_t>(-1);
    std::vector<std::size_t> holder(count, nobody); // Which item holds the old name of items[n].
    std::vector<std::size_t> where(count, nobody);  // Which old name items[n] is under.
    for (std::size_t name = 0; name < count; ++name) {
        auto metadata = read_metadata(items[name].source, FollowLinks::No);
        if (metadata.is_error())
            continue;
        for (std::size_t i = 0; i < count; ++i) {
            if (items[i].device == metadata.value().device && items[i].inode == metadata.value().inode) {
                holder[name] = i;
                where[i] = name;
                break;
            }
        }
    }
    bool all_old = true;
    bool all_new = true;
    for (std::size_t i = 0; i < count; ++i) {
        all_old = all_old && where[i] == i;
        all_new = all_new && where[i] == (i + 1) % count;
    }
    if (all_old || all_new)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        auto goal = (i + 1) % count;
        if (where[i] == nobody || where[i] == goal)
            continue;
        auto other = holder[goal];
        auto const& from = items[where[i]].source;
        auto const& to = items[goal].source;
        if (other == nobody) {
            if (move_without_replacing(from, to) != 0)
                return;
            holder[where[i]] = nobody;
        } else {
            if (exchange_names(from, to) != 0)
                return;
            holder[where[i]] = other;
            where[other] = where[i];
        }
        holder[goal] = i;
        where[i] = goal;
    }
}

void make_journal_dir(std::string const& dir)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ignored);
    ::mkdir(dir.c_str(), 0700);
}

}

void set_rename_journal_dir(std::string dir)
{
    if (!dir.empty())
        make_journal_dir(dir);
    std::lock_guard lock(dir_mutex);
    journal_dir = std::move(dir);
}

Result<RenameJournal> RenameJournal::write(std::span<JournalRing const> rings)
{
    static std::atomic<unsigned long long> counter { 0 };
    auto dir = current_dir();
    if (dir.empty())
        return RenameJournal();
    auto file = dir + "/" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    auto create = [&file] { return Fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)); };
    auto fd = create();
    // Someone may have cleaned out the data folder since start-up.
    if (!fd && errno == ENOENT) {
        make_journal_dir(dir);
        fd = create();
    }
    if (!fd)
        return error_from_io(file, errno);
    RenameJournal journal(file);
    // On disk, with its folder entry, before the first rename it covers.
    int error = write_all(fd.get(), journal_text(rings));
    if (error == 0 && ::fsync(fd.get()) != 0)
        error = errno;
    if (error == 0)
        error = sync_folder(dir);
    if (error != 0)
        return error_from_io(file, error);
    return journal;
}

RenameJournal::RenameJournal(RenameJournal&& other) noexcept : m_file(std::exchange(other.m_file, { })) { }

RenameJournal& RenameJournal::operator=(RenameJournal&& other) noexcept
{
    if (this != &other) {
        if (!m_file.empty())
            ::unlink(m_file.c_str());
        m_file = std::exchange(other.m_file, { });
    }
    return *this;
}

RenameJournal::~RenameJournal()
{
    if (!m_file.empty())
        ::unlink(m_file.c_str());
}

int recover_rename_journals()
{
    auto dir = current_dir();
    if (dir.empty())
        return 0;
    auto lock = lock_batches();
    std::vector<std::string> names;
    {
        DirHandle listing(::opendir(dir.c_str()));
        if (!listing)
            return 0;
        while (auto* entry = ::readdir(listing.get())) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(std::move(name));
        }
    }
    int handled = 0;
    for (auto const& name : names) {
        auto dash = name.find('-');
        if (dash == std::string::npos)
            continue;
        auto owner = static_cast<pid_t>(std::atoll(name.substr(0, dash).c_str()));
        if (owner <= 0 || owner == ::getpid() || is_running(owner))
            continue;
        auto file = dir + "/" + name;
        if (auto rings = parse_journal(read_small_file(file))) {
            for (auto const& ring : *rings) {
                if (exists(ring.temporary))
                    finish_through_temporary(ring);
                else
                    finish_by_exchanges(ring);
            }
        }
        ::unlink(file.c_str());
        ++handled;
    }
    return handled;
}

}
