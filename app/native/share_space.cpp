#include "app/native/share_space.h"

#include "app/native/glib_ptr.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace korvel::native {

namespace {

struct Queries {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<places::DiskSpace> spaces; // Under mutex.
    std::size_t left { 0 };                // Under mutex.
};

places::DiskSpace query_space(std::string const& folder, GCancellable* cancellable)
{
    GRefPtr<GFile> file = GRefPtr<GFile>::adopt(g_file_new_for_path(folder.c_str()));
    GErrorOut error;
    GRefPtr<GFileInfo> info = GRefPtr<GFileInfo>::adopt(g_file_query_filesystem_info(file.get(),
        G_FILE_ATTRIBUTE_FILESYSTEM_SIZE "," G_FILE_ATTRIBUTE_FILESYSTEM_FREE, cancellable, error.out()));
    places::DiskSpace space;
    if (info && g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_SIZE)
        && g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_FREE)) {
        space.total = g_file_info_get_attribute_uint64(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_SIZE);
        space.available = g_file_info_get_attribute_uint64(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_FREE);
    }
    return space;
}

}

std::vector<places::DiskSpace> share_spaces(std::vector<std::string> const& folders, std::chrono::milliseconds deadline)
{
    if (folders.empty())
        return { };
    auto queries = std::make_shared<Queries>();
    queries->spaces.resize(folders.size());
    queries->left = folders.size();
    GRefPtr<GCancellable> cancellable = GRefPtr<GCancellable>::adopt(g_cancellable_new());
    // One thread per share, each with GIO's blocking call: GVfs's asynchronous query of a share
    // never completes on a thread's own GLib context once a mount ran there. The threads are
    // cut loose: one whose server does not answer ends when the cancellation reaches it.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        std::thread([queries, cancellable, folder = folders[i], i] {
            auto space = query_space(folder, cancellable.get());
            std::lock_guard lock(queries->mutex);
            queries->spaces[i] = space;
            if (--queries->left == 0)
                queries->done.notify_one();
        }).detach();
    }
    std::unique_lock lock(queries->mutex);
    if (!queries->done.wait_for(lock, deadline, [&] { return queries->left == 0; }))
        g_cancellable_cancel(cancellable.get());
    return queries->spaces;
}

}
