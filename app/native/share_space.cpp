/*
 * Makes the calls that measure the size and free space of a share's folder, to be run later by
 * whoever receives them. All calls of one ShareSpaces share a cancellable, which its destructor
 * triggers.
 */
#include "app/native/share_space.h"

namespace korvel::native {

namespace {

places::DiskSpace query_space(std::string const& folder, GCancellable* cancellable)
{
    GRefPtr<GFile> file = GRefPtr<GFile>::adopt(g_file_new_for_path(folder.c_str()));
    GErrorOut error;
    GRefPtr<GFileInfo> info = GRefPtr<GFileInfo>::adopt(g_file_query_filesystem_info(file.get(),
        G_FILE_ATTRIBUTE_FILESYSTEM_SIZE "," G_FILE_ATTRIBUTE_FILESYSTEM_FREE, cancellable, error.out()));
    places::DiskSpace space;
    // Both values are needed; if either is missing, or the query failed or was cancelled, the
    // space keeps its defaults.
    if (info && g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_SIZE)
        && g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_FREE)) {
        space.total = g_file_info_get_attribute_uint64(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_SIZE);
        space.available = g_file_info_get_attribute_uint64(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_FREE);
    }
    return space;
}

}

ShareSpaces::ShareSpaces()
    : m_cancellable(GRefPtr<GCancellable>::adopt(g_cancellable_new()))
{
}

ShareSpaces::~ShareSpaces()
{
    // Each ask holds its own reference, so one still running is told to stop, and one started
    // later fails at once.
    g_cancellable_cancel(m_cancellable.get());
}

places::SpaceAsk ShareSpaces::ask(std::string folder) const
{
    // GIO's blocking call, on the ask's own thread: GVfs's asynchronous query of a share never
    // completes on a thread's own GLib context once a mount ran there.
    return [folder = std::move(folder), cancellable = m_cancellable] { return query_space(folder, cancellable.get()); };
}

places::ShareAsker ShareSpaces::asker() const
{
    // Captures `this`, unlike the asks it makes: the asker must not be called once this object is
    // gone.
    return [this](std::string const& folder) { return ask(folder); };
}

}
