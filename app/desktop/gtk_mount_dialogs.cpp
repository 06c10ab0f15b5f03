/*
 * Supplies the log-in dialogs for mounts: each create_operation makes a new GtkMountOperation,
 * with the window picked at that moment as its parent.
 */
#include "app/desktop/gtk_mount_dialogs.h"

#include <gtk/gtk.h>

namespace korvel {

namespace {

// The window the user works in: the focused one, else any shown one.
GtkWindow* active_window()
{
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* chosen = nullptr;
    for (GList* item = windows; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || !gtk_widget_get_visible(GTK_WIDGET(window)))
            continue;
        if (gtk_window_is_active(window)) {
            chosen = window;
            break;
        }
        // The first shown window is kept as the fallback while the loop goes on looking for the
        // focused one.
        if (!chosen)
            chosen = window;
    }
    // Frees the list alone; the windows in it are not the caller's to release.
    g_list_free(windows);
    // Null when no toplevel window is shown, which GTK takes as a dialog without a parent.
    return chosen;
}

class GtkMountDialogs final : public native::MountDialogs {
public:
    GMainContext* context() override { return g_main_context_default(); }
    GMountOperation* create_operation() override { return gtk_mount_operation_new(active_window()); }
};

}

std::shared_ptr<native::MountDialogs> gtk_mount_dialogs()
{
    return std::make_shared<GtkMountDialogs>();
}

}
