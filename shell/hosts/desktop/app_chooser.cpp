/*
 * Shows GTK's application chooser without waiting for it and reports the choice through a callback
 * once the dialog answers. The callback moves to the heap and belongs to the signal connection, so
 * it outlives this call.
 */
#include "shell/hosts/desktop/app_chooser.h"

#include <gio/gdesktopappinfo.h>

namespace korvel::shell {

namespace {

// Only a loadable .desktop file can be opened with, so an application without one counts as none.
Json desktop_file_of(GtkAppChooser* chooser)
{
    GAppInfo* app = gtk_app_chooser_get_app_info(chooser);
    if (!app)
        return nullptr;
    Json path;
    if (G_IS_DESKTOP_APP_INFO(app)) {
        if (char const* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app)))
            path = file;
    }
    // The chooser handed over a reference, given back only now because `file` belongs to `app` and
    // had to be copied into `path` first.
    g_object_unref(app);
    return path;
}

}

void show_app_chooser(GtkWindow* parent, std::string const& title, std::string const& item, std::function<void(Json)> done)
{
    GFile* file = g_file_new_for_path(item.c_str());
    auto* dialog = gtk_app_chooser_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), file);
    g_object_unref(file);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* widget = gtk_app_chooser_dialog_get_widget(GTK_APP_CHOOSER_DIALOG(dialog));
    gtk_app_chooser_widget_set_show_other(GTK_APP_CHOOSER_WIDGET(widget), TRUE);
    auto* owned = new std::function<void(Json)>(std::move(done));
    g_signal_connect_data(dialog, "response",
        G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) {
            // Any response but OK, such as cancelling, answers null. The choice is read before the
            // dialog that holds it is destroyed.
            auto answer = response == GTK_RESPONSE_OK ? desktop_file_of(GTK_APP_CHOOSER(shown)) : Json();
            (*static_cast<std::function<void(Json)>*>(data))(std::move(answer));
            gtk_widget_destroy(GTK_WIDGET(shown));
        }),
        owned, [](gpointer data, GClosure*) { delete static_cast<std::function<void(Json)>*>(data); }, GConnectFlags(0));
    gtk_widget_show(dialog);
}

}
