#include "core/util/part_folders.h"

#include "core/ops/item_at.h"
#include "core/util/fd.h"
#include "core/util/owned_records.h"
#include "core/util/part_name.h"

#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace korvel {

namespace {

std::mutex record_mutex;
std::string record_dir; // Guarded by record_mutex.

// A record holds its folder followed by a NUL, which no path holds; those of earlier versions
// hold the folder alone.
constexpr std::size_t record_limit = 1024 * 1024;

// Removes the part names that `owner` made directly inside `folder`; nothing else.
int remove_parts_of(std::string const& folder, RecordOwner const& owner)
{
    int removed = 0;
    // Opened once: a link swapped in for the folder is never followed.
    Fd at(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!at)
        return 0;
    for (auto const& name : names_in(folder)) {
        if (part_name_stem(name) != std::string_view(owner.stem))
            continue;
        // The part is the dead run's own: its read-only folders do not keep it.
        ops::ItemAt part { at.get(), name, folder + "/" + name };
        if (!ops::remove_tree_at(part, ops::MakeWritable::Yes).is_error())
            ++removed;
    }
    return removed;
}

}

void PartFolders::set_record_dir(std::string dir)
{
    if (!dir.empty())
        make_record_dir(dir);
    std::lock_guard lock(record_mutex);
    record_dir = std::move(dir);
}

Result<PartFolders::Entry> PartFolders::note(std::string const& folder)
{
    std::string dir;
    {
        std::lock_guard lock(record_mutex);
        dir = record_dir;
    }
    if (dir.empty() || folder.empty())
        return Entry();
    // On disk before anything is written under a part name it covers.
    auto file = TRY(write_own_record(dir, std::string_view(folder.c_str(), folder.size() + 1)));
    return Entry(std::move(file));
}

PartFolders::Entry::Entry(Entry&& other) noexcept : m_file(std::exchange(other.m_file, { })) { }

PartFolders::Entry& PartFolders::Entry::operator=(Entry&& other) noexcept
{
    if (this != &other) {
        if (!m_file.empty())
            ::unlink(m_file.c_str());
        m_file = std::exchange(other.m_file, { });
    }
    return *this;
}

PartFolders::Entry::~Entry()
{
    if (!m_file.empty())
        ::unlink(m_file.c_str());
}

int PartFolders::remove_leftovers()
{
    std::string dir;
    {
        std::lock_guard lock(record_mutex);
        dir = record_dir;
    }
    if (dir.empty())
        return 0;
    int removed = 0;
    for (auto const& name : names_in(dir)) {
        auto owner = ended_owner(name);
        if (!owner)
            continue;
        auto file = dir + "/" + name;
        auto folder = read_small_file(file, record_limit);
        if (auto end = folder.find('\0'); end != std::string::npos)
            folder.resize(end);
        if (!folder.empty() && folder.front() == '/')
            removed += remove_parts_of(folder, *owner);
        ::unlink(file.c_str());
    }
    return removed;
}

}
