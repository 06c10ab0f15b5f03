#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <future>

namespace korvel::shell {

// Runs `work` on the GTK thread, later.
inline void post_to_gtk(std::function<void()> work)
{
    auto* owned = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `work` on the GTK thread once `delay` has passed.
inline void post_to_gtk_after(std::chrono::milliseconds delay, std::function<void()> work)
{
    auto* owned = new std::function<void()>(std::move(work));
    g_timeout_add_full(G_PRIORITY_DEFAULT, guint(delay.count()),
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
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
