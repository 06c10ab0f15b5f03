// A stand-in for another application under a test's X server: it offers the files named on its
// command line as a URI list, then drives the pointer with XTest from its own small window to the
// screen position given and drops there.
//
//   korvel_drag_source [--leave] X Y FILE...
//
// With --leave it hovers over X Y and then goes back to its own window and drops there.
// Exits 0 when the target took the drop, 3 when the drop failed, 4 when nothing happened in time.

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Run {
    std::vector<std::string> uris;
    int target_x { 0 };
    int target_y { 0 };
    int source_x { 0 };
    int source_y { 0 };
    int step { 0 };
    bool leave { false };
    int status { 4 };
    GtkWidget* window { nullptr };
};

constexpr int steps = 30;
constexpr int hover_steps = 8;

Display* x_display()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

void move_to(int x, int y)
{
    XTestFakeMotionEvent(x_display(), -1, x, y, CurrentTime);
    XFlush(x_display());
}

void button(bool down)
{
    XTestFakeButtonEvent(x_display(), 1, down ? True : False, CurrentTime);
    XFlush(x_display());
}

// One pointer step every 40 ms: press on the source, glide to the target, hover, release.
gboolean next_step(gpointer data)
{
    auto& run = *static_cast<Run*>(data);
    int step = run.step++;
    if (step == 0) {
        move_to(run.source_x, run.source_y);
    } else if (step == 1) {
        button(true);
    } else if (step <= steps + 1) {
        double share = double(step - 1) / steps;
        move_to(run.source_x + int((run.target_x - run.source_x) * share),
            run.source_y + int((run.target_y - run.source_y) * share));
    } else if (step <= steps + 1 + hover_steps) {
        // A few small moves over the target, as a hand would make.
        move_to(run.target_x + (step % 2), run.target_y);
    } else if (run.leave && step <= 2 * steps + 1 + hover_steps) {
        double share = double(step - steps - 1 - hover_steps) / steps;
        move_to(run.target_x + int((run.source_x - run.target_x) * share),
            run.target_y + int((run.source_y - run.target_y) * share));
    } else {
        if (!run.leave)
            move_to(run.target_x, run.target_y);
        button(false);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean start(gpointer data)
{
    auto& run = *static_cast<Run*>(data);
    gint x = 0;
    gint y = 0;
    gdk_window_get_origin(gtk_widget_get_window(run.window), &x, &y);
    run.source_x = x + 40;
    run.source_y = y + 40;
    g_timeout_add(40, next_step, data);
    return G_SOURCE_REMOVE;
}

void on_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user)
{
    auto& run = *static_cast<Run*>(user);
    std::vector<gchar*> uris;
    for (auto& uri : run.uris)
        uris.push_back(uri.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer user)
{
    std::fprintf(stderr, "drag failed: %d\n", int(result));
    static_cast<Run*>(user)->status = 3;
    gtk_main_quit();
    return TRUE;
}

void on_end(GtkWidget*, GdkDragContext*, gpointer user)
{
    auto& run = *static_cast<Run*>(user);
    if (run.status == 4)
        run.status = 0;
    // Let the failure signal, which comes after this one, win.
    g_timeout_add(200, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
}

gboolean give_up(gpointer)
{
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    Run run;
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--leave") {
        run.leave = true;
        first = 2;
    }
    if (argc < first + 3) {
        std::fprintf(stderr, "usage: korvel_drag_source [--leave] X Y FILE...\n");
        return 2;
    }
    run.target_x = std::atoi(argv[first]);
    run.target_y = std::atoi(argv[first + 1]);
    for (int i = first + 2; i < argc; ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        if (!uri) {
            std::fprintf(stderr, "not an absolute path: %s\n", argv[i]);
            return 2;
        }
        run.uris.emplace_back(uri);
        g_free(uri);
    }

    run.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(run.window), "Drag source");
    gtk_window_set_default_size(GTK_WINDOW(run.window), 120, 120);
    // In the screen's lower right corner, away from the window under test.
    GdkRectangle screen {};
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    gtk_window_move(GTK_WINDOW(run.window), screen.x + screen.width - 160, screen.y + screen.height - 160);
    auto* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("files"));
    gtk_container_add(GTK_CONTAINER(run.window), box);
    GtkTargetEntry targets[] = { { const_cast<gchar*>("text/uri-list"), 0, 0 } };
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), &run);
    g_signal_connect(box, "drag-failed", G_CALLBACK(on_failed), &run);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_end), &run);
    gtk_widget_show_all(run.window);

    g_timeout_add(500, start, &run);
    g_timeout_add_seconds(20, give_up, nullptr);
    gtk_main();
    return run.status;
}
