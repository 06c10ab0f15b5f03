/*
 * Packs files and folders that share one parent into a ZIP archive beside them. The target name is
 * chosen first, then a walk over each item feeds libarchive, which writes to a temporary file in
 * the same folder. Only a completely written archive is renamed to its final name. A failure
 * during the walk is kept as text in the writer, stops the walk and becomes the caller's error.
 */
#include "app/native/compress.h"

#include "core/create/create_links.h"
#include "core/create/home_dir.h"
#include "core/ops/numbered_names.h"
#include "core/util/fd.h"
#include "core/util/path.h"
#include "core/util/rename_noreplace.h"
#include "core/util/scope_guard.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <optional>

namespace korvel::native {

namespace {

struct ArchiveFree {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using WriteArchive = std::unique_ptr<archive, ArchiveFree>;
using ArchiveEntry = std::unique_ptr<archive_entry, EntryFree>;

// The folder a path lies in, or nothing for the root.
std::optional<std::string> parent_of(std::string_view path)
{
    // Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b".
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    if (path == "/")
        return std::nullopt;
    auto slash = path.rfind('/');
    // A bare relative name lies in the current folder.
    if (slash == std::string_view::npos)
        return std::string(".");
    if (slash == 0)
        return std::string("/");
    return std::string(path.substr(0, slash));
}

// The file-creation mask, read without changing it (umask() would, for every thread at once).
mode_t current_umask()
{
    Fd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    char text[4096];
    auto got = status ? ::read(status.get(), text, sizeof text - 1) : -1;
    if (got > 0) {
        text[got] = '\0';
        // The value is octal text after the six characters of "Umask:"; strtoul skips the blank
        // before it, so "0022" reads as 022.
        if (char const* line = std::strstr(text, "Umask:"))
            return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
    }
    return 022;
}

// lstat does not follow links, so a dangling link also counts as taken.
bool taken(std::string const& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0;
}

std::string archive_failure(archive* handle)
{
    char const* text = archive_error_string(handle);
    if (text && *text)
        return text;
    return "Compressing failed";
}

// Writes one ZIP to a descriptor it does not own. Once m_failure is set, add_tree takes no further
// items and finish leaves the archive unclosed, so the caller may test failure() once at the end.
class ZipWriter {
public:
    explicit ZipWriter(int fd) : m_archive(archive_write_new())
    {
        if (!m_archive
            || archive_write_set_format_zip(m_archive.get()) != ARCHIVE_OK
            || archive_write_open_fd(m_archive.get(), fd) != ARCHIVE_OK)
            m_failure = m_archive ? archive_failure(m_archive.get()) : "Compressing failed";
    }

    std::optional<std::string> const& failure() const { return m_failure; }

    // Adds the item at `path` under `name`, and a folder's contents below it; links are stored
    // as links.
    bool add_tree(std::string const& path, std::string const& name)
    {
        // An explicit stack of disk path and archive name replaces recursion, so deep folders do
        // not use up the thread's stack.
        std::vector<std::pair<std::string, std::string>> stack { { path, name } };
        while (!stack.empty() && !m_failure) {
            // Moved out before the pop, because add_one pushes onto the same stack and a reference
            // into it would dangle.
            auto [disk, inside] = std::move(stack.back());
            stack.pop_back();
            add_one(disk, inside, stack);
        }
        return !m_failure;
    }

    bool finish()
    {
        // Closing writes the ZIP's central directory, so an archive whose close fails is not
        // usable.
        if (!m_failure && archive_write_close(m_archive.get()) != ARCHIVE_OK)
            m_failure = archive_failure(m_archive.get());
        return !m_failure;
    }

private:
    void fail(std::string text) { m_failure = std::move(text); }

    void add_one(std::string const& disk, std::string const& inside,
        std::vector<std::pair<std::string, std::string>>& stack)
    {
        struct stat info { };
        if (::lstat(disk.c_str(), &info) != 0)
            return fail(disk + ": " + std::strerror(errno));
        ArchiveEntry entry(archive_entry_new());
        archive_entry_copy_stat(entry.get(), &info);
        archive_entry_set_pathname_utf8(entry.get(), inside.c_str());
        if (S_ISLNK(info.st_mode)) {
            // readlink adds no terminator and answers the length: a 5-byte target gets 6 bytes of
            // room and is cut back to 5.
            std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
            auto size = ::readlink(disk.c_str(), target.data(), target.size());
            if (size < 0)
                return fail(disk + ": " + std::strerror(errno));
            target.resize(static_cast<std::size_t>(size));
            archive_entry_set_symlink_utf8(entry.get(), target.c_str());
            write_header(entry.get());
            return;
        }
        if (S_ISDIR(info.st_mode)) {
            write_header(entry.get());
            add_children(disk, inside, stack);
            return;
        }
        if (!S_ISREG(info.st_mode))
            return; // Devices, FIFOs and sockets have no content to keep.
        // The item may have been exchanged since lstat: O_NOFOLLOW refuses a link, and O_NONBLOCK
        // keeps a FIFO from blocking the open.
        Fd fd(::open(disk.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (!fd)
            return fail(disk + ": " + std::strerror(errno));
        // The header comes after a successful open, so an unreadable file fails before its entry
        // is begun.
        if (!write_header(entry.get()))
            return;
        char buffer[65536];
        for (;;) {
            auto got = ::read(fd.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return fail(disk + ": " + std::strerror(errno));
            if (got == 0)
                return;
            if (archive_write_data(m_archive.get(), buffer, static_cast<std::size_t>(got)) < 0)
                return fail(archive_failure(m_archive.get()));
        }
    }

    void add_children(std::string const& disk, std::string const& inside,
        std::vector<std::pair<std::string, std::string>>& stack)
    {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(disk.c_str()), closedir);
        if (!dir)
            return fail(disk + ": " + std::strerror(errno));
        std::vector<std::string> names;
        while (dirent* child = readdir(dir.get())) {
            std::string_view name(child->d_name);
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        // The stack takes the last first; keep the folder's order in the archive.
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            stack.emplace_back(create::join_path(disk, *it), inside + "/" + *it);
    }

    bool write_header(archive_entry* entry)
    {
        // libarchive's codes fall with severity: a warning still lets the entry through, anything
        // below it is a failure.
        if (archive_write_header(m_archive.get(), entry) < ARCHIVE_WARN)
            fail(archive_failure(m_archive.get()));
        return !m_failure;
    }

    WriteArchive m_archive;
    std::optional<std::string> m_failure;
};

}

Result<std::string> archive_path_for(std::vector<std::string> const& paths)
{
    if (paths.empty())
        return Error::other("Nothing to compress");
    auto parent = parent_of(paths.front());
    if (!parent)
        return Error::other("Can\u2019t compress a root folder");
    std::vector<std::string> names;
    for (auto const& path : paths) {
        auto own = parent_of(path);
        // Each path must have the first one's parent; a root folder has none and is refused as
        // well.
        if (!own || !paths_equal(*own, *parent))
            return Error::other("Items to compress must be in the same folder");
        if (auto name = create::last_name(path))
            names.push_back(std::move(*name));
    }
    if (names.empty())
        return Error::other("Nothing to compress");
    // "/d/x.txt" alone gives "/d/x.txt.zip"; together with "/d/y" it gives "/d/Archive.zip".
    auto archive = create::join_path(*parent, paths.size() == 1 ? names.front() + ".zip" : "Archive.zip");
    if (taken(archive))
        archive = ops::unique_name(archive, ops::ItemIsFolder::No);
    return archive;
}

Result<std::string> compress_blocking(std::vector<std::string> const& paths)
{
    // The C calls below end a path at its first NUL byte and would act on a different item.
    for (auto const& path : paths)
        TRY(check_no_nul(path));
    auto archive = TRY(archive_path_for(paths));
    auto parent = *parent_of(archive);

    // Kept in the target's folder so that the final rename stays within one file system.
    std::string temporary = create::join_path(parent, ".korvel-archive-XXXXXX");
    // mkostemp fills in the X's in place and creates the file for its owner alone. The mode is
    // widened once the content is complete: 0666 less a mask of 022 is 0644.
    Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd)
        return Error::other(std::string("Couldn\u2019t start the archiver: ") + std::strerror(errno));
    // Covers each return from here on until the rename succeeds and disarms it.
    ArmedScopeGuard remove_temporary([&] { ::unlink(temporary.c_str()); });

    ZipWriter writer(fd.get());
    for (auto const& path : paths) {
        auto name = create::last_name(path);
        // The reason for stopping stays in the writer and is reported below.
        if (name && !writer.add_tree(path, *name))
            break;
    }
    writer.finish();
    if (writer.failure())
        return Error::other(*writer.failure());
    ::fchmod(fd.get(), 0666 & ~current_umask());
    fd.reset();

    // Another item may take the name meanwhile; never replace it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Answers 0 or an errno value. Only EEXIST is worth another round, under a fresh free
        // name.
        int failed = rename_noreplace(AT_FDCWD, temporary.c_str(), AT_FDCWD, archive.c_str());
        if (failed == 0) {
            remove_temporary.disarm();
            return archive;
        }
        if (failed != EEXIST)
            return Error::other(std::string("Compressing failed: ") + std::strerror(failed));
        archive = ops::unique_name(archive, ops::ItemIsFolder::No);
    }
    return Error::other("Compressing failed");
}

}
