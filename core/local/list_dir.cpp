#include "core/local/local_fs.h"

#include "core/entry/entry_build.h"
#include "core/entry/metadata.h"
#include "core/local/list_seam.h"
#include "core/local/local_path.h"
#include "core/local/system.h"
#include "core/util/parallel.h"
#include "core/util/path.h"
#include "core/util/utf8.h"

#include <dirent.h>
#include <fcntl.h>

#include <cstring>
#include <memory>

namespace korvel {

namespace {

// From this many items on, the metadata is read on several threads: on a large folder the reads
// are nearly all of the time, and they do not depend on each other.
constexpr std::size_t parallel_from = 4'096;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_dot_or_dot_dot(char const* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The folder's names in the order it yields them, each ended by a NUL in one block of text.
struct Names {
    std::string text;
    std::vector<std::size_t> starts;

    char const* at(std::size_t index) const { return text.data() + starts[index]; }
    std::string_view view(std::size_t index) const
    {
        auto end = index + 1 < starts.size() ? starts[index + 1] - 1 : text.size() - 1;
        return std::string_view(text).substr(starts[index], end - starts[index]);
    }
};

// readdir answers null at the end and on a failure; both end the names, and neither fails.
Names read_names(DIR* dir)
{
    Names names;
    while (auto* item = ::readdir(dir)) {
        if (is_dot_or_dot_dot(item->d_name))
            continue;
        names.starts.push_back(names.text.size());
        names.text.append(item->d_name, std::strlen(item->d_name) + 1);
    }
    return names;
}

// Fills the entries of the names in [first, last); an item that cannot be read (gone since the
// folder was read, or not ours to read) is marked as left out.
void read_entries(int directory, std::string const& path, Names const& names, std::size_t first, std::size_t last,
    std::vector<Entry>& entries, std::vector<char>& read)
{
    for (auto index = first; index < last; ++index) {
        auto own = read_metadata_at(directory, names.at(index), FollowLinks::No);
        if (own.is_error())
            continue;
        auto raw_name = names.view(index);
        entries[index] = entry_from_metadata(local_join(path, raw_name), lossy_utf8(raw_name), own.value());
        read[index] = 1;
    }
}

}

Result<std::vector<Entry>> LocalFs::list_blocking(std::string const& path)
{
    TRY(check_no_nul(path));
    // Follows a link to a folder: the listing is of the folder it leads to.
    auto fd = TRY(system::open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY).named(path));
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
    if (!dir)
        return error_from_io(path, errno);
    fd.release();

    auto names = read_names(dir.get());
#ifndef NDEBUG
    if (local_seams::after_names_read)
        local_seams::after_names_read(path);
#endif
    auto count = names.starts.size();
    std::vector<Entry> entries(count);
    std::vector<char> read(count, 0);
    int directory = ::dirfd(dir.get());
    auto parts = count < parallel_from ? 1 : parallel_parts();
    run_in_parallel(parts, [&](std::size_t part) {
        read_entries(directory, path, names, count * part / parts, count * (part + 1) / parts, entries, read);
    });

    std::size_t kept = 0;
    for (std::size_t index = 0; index < count; ++index) {
        if (!read[index])
            continue;
        if (kept != index)
            entries[kept] = std::move(entries[index]);
        ++kept;
    }
    entries.resize(kept);
    return entries;
}

}
