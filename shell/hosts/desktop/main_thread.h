#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <future>

namespace korvel::shell {

namespace gtk_work {

using Work = std::function<void()>;

// A GLib source's callback that runs its work once, and the destroy notify that frees it.
inline gboolean run_once(gpointer data)
{
    (*static_cast<Work*>(data))();
    return G_SOURCE_REMOVE;
}

inline void drop(gpointer data) { delete static_cast<Work*>(data); }

}

// Runs `work` on the GTK thread, later.
inline void post_to_gtk(std::function<void()> work)
{
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT, gtk_work::run_once, new gtk_work::Work(std::move(work)), gtk_work::drop);
}

// Runs `work` on the GTK thread once `delay` has passed.
inline void post_to_gtk_after(std::chrono::milliseconds delay, std::function<void()> work)
{
    g_timeout_add_full(G_PRIORITY_DEFAULT, guint(delay.count()), gtk_work::run_once,
        new gtk_work::Work(std::move(work)), gtk_work::drop);
}

// Runs `work` on the GTK thread and answers its result: at once on that thread, else by waiting.
template<typename T, typename Work>
T on_gtk_thread(Work&& work)
{
    if (g_main_context_is_owner(g_main_context_default()))
        return work();
    std::promise<T> promise;
    auto future = promise.get_future();
    post_to_gtk([&] { promise.set_value(work()); });
    return future.get();
}

}
