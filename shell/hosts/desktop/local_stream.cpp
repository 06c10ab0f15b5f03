/*
 * Wraps an open file descriptor in a GInputStream subclass: asynchronous reads are queued on a
 * BlockingReads under the file's path, synchronous ones run on the calling thread. Both end in
 * read_some, so end of file, interruption and errors come out alike. local_stream_new makes the
 * object and then fills in its descriptor and Source, which the object owns until it is closed or
 * finalized.
 */
#include "shell/hosts/desktop/local_stream.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace korvel::shell {

namespace {

// What the stream reads from, and through which reads.
struct Source {
    std::shared_ptr<serve::BlockingReads> reads;
    std::string path;
};

// GObject allocates this as plain zeroed memory and runs no C++ constructors or destructors on it,
// so the shared pointer and the string live behind a raw pointer. `parent` must stay first for the
// casts to work.
struct KorvelLocalStream {
    GInputStream parent;
    int fd;
    Source* source;
};

struct KorvelLocalStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(KorvelLocalStream, korvel_local_stream, G_TYPE_INPUT_STREAM)

KorvelLocalStream* local_stream(GInputStream* stream)
{
    return G_TYPE_CHECK_INSTANCE_CAST(stream, korvel_local_stream_get_type(), KorvelLocalStream);
}

// Answers the bytes read, which may be fewer than `count`, 0 at the end of the file, or -1 with
// `error` set.
gssize read_some(int fd, void* buffer, gsize count, GError** error)
{
    while (true) {
        auto read = ::read(fd, buffer, count);
        if (read >= 0)
            return read;
        if (errno == EINTR)
            continue;
        // Kept at once, as the calls that build the error could change errno.
        int code = errno;
        g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
        return -1;
    }
}

gssize read_now(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error)
{
    return read_some(local_stream(stream)->fd, buffer, count, error);
}

// The task returns from the read thread; GIO hands the answer to the caller's own loop. The stream
// is the task's source and stays open until then.
void read_later(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
    GAsyncReadyCallback callback, gpointer data)
{
    auto* self = local_stream(stream);
    std::shared_ptr<GTask> task(g_task_new(stream, cancellable, callback, data), g_object_unref);
    // Both callbacks share the task, so either can answer it, and its reference goes with the last
    // copy. The descriptor is captured by value, so the read itself does not touch the stream's
    // fields.
    self->source->reads->run_at(
        self->source->path,
        [task, fd = self->fd, buffer, count](serve::BlockingReads::Deliver const&) {
            GError* error = nullptr;
            auto read = read_some(fd, buffer, count, &error);
            if (read < 0)
                g_task_return_error(task.get(), error);
            else
                g_task_return_int(task.get(), read);
        },
        [task](std::string text) { g_task_return_new_error(task.get(), G_IO_ERROR, G_IO_ERROR_BUSY, "%s", text.c_str()); });
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error)
{
    return g_task_propagate_int(G_TASK(result), error);
}

gboolean close_now(GInputStream* stream, GCancellable*, GError**)
{
    auto* self = local_stream(stream);
    // Leaving -1 behind keeps finalize from closing the number again, when it may already belong
    // to another file.
    if (self->fd >= 0)
        ::close(std::exchange(self->fd, -1));
    return TRUE;
}

void finalize(GObject* object)
{
    auto* self = local_stream(G_INPUT_STREAM(object));
    if (self->fd >= 0)
        ::close(std::exchange(self->fd, -1));
    delete std::exchange(self->source, nullptr);
    G_OBJECT_CLASS(korvel_local_stream_parent_class)->finalize(object);
}

void korvel_local_stream_class_init(KorvelLocalStreamClass* type)
{
    G_OBJECT_CLASS(type)->finalize = finalize;
    auto* stream = G_INPUT_STREAM_CLASS(type);
    stream->read_fn = read_now;
    stream->read_async = read_later;
    stream->read_finish = read_finish;
    stream->close_fn = close_now;
}

void korvel_local_stream_init(KorvelLocalStream* self)
{
    // Zeroed memory would leave 0 here, a valid descriptor that finalize would close.
    self->fd = -1;
    self->source = nullptr;
}

}

GInputStream* local_stream_new(int fd, std::string path, std::shared_ptr<serve::BlockingReads> reads)
{
    auto* self = static_cast<KorvelLocalStream*>(g_object_new(korvel_local_stream_get_type(), nullptr));
    self->fd = fd;
    self->source = new Source { std::move(reads), std::move(path) };
    return G_INPUT_STREAM(self);
}

}
