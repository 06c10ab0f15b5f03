/*
 * Turns closures into one-shot sources on a GLib main context, and keeps a thread whose loop runs
 * those sent to its own context. Shutdown uses the same queue: the destructor posts the quit,
 * joins the thread and only then releases the loop and context it was using.
 */
#include "app/native/gio_thread.h"

#include <pthread.h>

namespace korvel::native {

void invoke_on(GMainContext* context, std::function<void()> work)
{
    auto* owned = new std::function<void()>(std::move(work));
    // An idle source, not g_main_context_invoke: that would run at once on the owning thread,
    // inside whatever GLib callback called us.
    GSource* source = g_idle_source_new();
    // Idle sources default to a lower priority, at which busier sources could keep the work
    // waiting.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context);
    // The context holds its own reference until the callback has run; the destroy notify then
    // deletes the closure.
    g_source_unref(source);
}

GioThread& GioThread::shared()
{
    static GioThread thread;
    return thread;
}

GioThread::GioThread()
    : m_context(g_main_context_new())
    , m_loop(g_main_loop_new(m_context, FALSE))
{
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "korvel-gio");
        g_main_context_push_thread_default(m_context);
        g_main_loop_run(m_loop);
        g_main_context_pop_thread_default(m_context);
    });
}

GioThread::~GioThread()
{
    // Posted rather than called directly, because a quit that came before g_main_loop_run began
    // would be lost and the join would never return.
    invoke([loop = m_loop] { g_main_loop_quit(loop); });
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void GioThread::invoke(std::function<void()> work)
{
    invoke_on(m_context, std::move(work));
}

}
