#include "app/native/share_space.h"

#include "app/native/gio_thread.h"
#include "app/native/glib_ptr.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace korvel::native {

namespace {

struct Queries {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<places::DiskSpace> spaces; // Under mutex.
    std::size_t left { 0 };                // Under mutex.
};

struct Query {
    std::shared_ptr<Queries> queries;
    std::size_t index { 0 };
};

void on_info(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Query> query(static_cast<Query*>(data));
    GErrorOut error;
    GRefPtr<GFileInfo> info = GRefPtr<GFileInfo>::adopt(g_file_query_filesystem_info_finish(G_FILE(source), result, error.out()));
    places::DiskSpace space;
    if (info && g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_SIZE)
        && g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_FREE)) {
        space.total = g_file_info_get_attribute_uint64(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_SIZE);
        space.available = g_file_info_get_attribute_uint64(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_FREE);
    }
    auto& queries = *query->queries;
    std::lock_guard lock(queries.mutex);
    queries.spaces[query->index] = space;
    if (--queries.left == 0)
        queries.done.notify_one();
}

}

std::vector<places::DiskSpace> share_spaces(std::vector<std::string> const& folders, std::chrono::milliseconds deadline)
{
    auto queries = std::make_shared<Queries>();
    queries->spaces.resize(folders.size());
    queries->left = folders.size();
    if (folders.empty())
        return { };
    // GIO finds the share of a folder in GVfs's FUSE folder by asking gvfsd: here, not on the
    // GIO thread.
    std::vector<GRefPtr<GFile>> files;
    for (auto const& folder : folders)
        files.push_back(GRefPtr<GFile>::adopt(g_file_new_for_path(folder.c_str())));
    GRefPtr<GCancellable> cancellable = GRefPtr<GCancellable>::adopt(g_cancellable_new());
    GioThread::shared().invoke([queries, files, cancellable] {
        for (std::size_t i = 0; i < files.size(); ++i)
            g_file_query_filesystem_info_async(files[i].get(),
                G_FILE_ATTRIBUTE_FILESYSTEM_SIZE "," G_FILE_ATTRIBUTE_FILESYSTEM_FREE, G_PRIORITY_DEFAULT,
                cancellable.get(), on_info, new Query { queries, i });
    });
    std::unique_lock lock(queries->mutex);
    if (!queries->done.wait_for(lock, deadline, [&] { return queries->left == 0; })) {
        // The answers so far stand; the rest are given up (a late one lands in `queries`, which
        // its callback holds, and is dropped with it).
        g_cancellable_cancel(cancellable.get());
    }
    return queries->spaces;
}

}
