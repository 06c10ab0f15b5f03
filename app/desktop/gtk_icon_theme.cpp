/*
 * Keeps a copy of GTK's icon theme name and returns a function that reads the copy. The name is
 * read once at the start and again on each change signal; the signal handler and the returned
 * function share one ThemeName, and its mutex lets them run on different threads.
 */
#include "app/desktop/gtk_icon_theme.h"

#include <gtk/gtk.h>

#include <memory>
#include <mutex>

namespace korvel {

namespace {

// Read on the GTK thread, where the settings live; copied out under the lock.
struct ThemeName {
    std::mutex mutex;
    std::string name;

    void read(GtkSettings* settings)
    {
        gchar* text = nullptr;
        // GTK hands over a newly allocated string, which is why it is freed below.
        g_object_get(settings, "gtk-icon-theme-name", &text, nullptr);
        std::lock_guard lock(mutex);
        name = text ? text : "";
        g_free(text);
    }
};

void on_theme_name(GObject* settings, GParamSpec*, gpointer data)
{
    (*static_cast<std::shared_ptr<ThemeName>*>(data))->read(GTK_SETTINGS(settings));
}

void free_held(gpointer data, GClosure*)
{
    delete static_cast<std::shared_ptr<ThemeName>*>(data);
}

}

std::function<std::string()> gtk_icon_theme_name()
{
    auto held = std::make_shared<ThemeName>();
    auto* settings = gtk_settings_get_default();
    // Without default settings the returned function is empty, and calling it would throw, so a
    // caller must test it first.
    if (!settings)
        return { };
    held->read(settings);
    // The handler gets its own shared_ptr on the heap, so ThemeName stays alive even after the
    // returned function is gone; free_held deletes it with the closure.
    g_signal_connect_data(settings, "notify::gtk-icon-theme-name", G_CALLBACK(on_theme_name),
        new std::shared_ptr<ThemeName>(held), free_held, GConnectFlags(0));
    return [held] {
        std::lock_guard lock(held->mutex);
        return held->name;
    };
}

}
