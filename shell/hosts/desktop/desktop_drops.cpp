/*
 * Turns GTK's drag signals on a view into the page's enter, over, drop and leave events. The first
 * motion claims a drag and requests its URI list; when that arrives, on_data_received sends enter,
 * and later motions send over. Two steps may have to wait: a leave, in case a drop follows it, and
 * a drop that comes before the list. One DropState per view carries this between the handlers.
 */
#include "shell/hosts/desktop/desktop_drops.h"

#include <cstring>
#include <memory>

namespace korvel::shell {

namespace {

char const uri_list_target[] = "text/uri-list";

// One view's drag from another application, from its first motion to its drop or leave.
struct DropState {
    DropSink sink;
    bool active { false };      // The drag is ours: the web view never saw it.
    bool has_paths { false };   // The URI list has arrived and enter has been sent.
    bool drop_waiting { false }; // Dropped before the URI list arrived.
    std::vector<std::string> paths;
    // The latest motion or drop position. Enter uses it too, since the coordinates that come with
    // the URI list are ignored.
    Json position;
    // The idle source that will send leave, or 0 when none is pending.
    guint leave_source { 0 };

    // Readies the state for another drag. Removing the pending source also matters when the view
    // goes, because send_leave would otherwise run on a deleted state.
    void reset()
    {
        active = false;
        has_paths = false;
        drop_waiting = false;
        paths.clear();
        if (leave_source)
            g_source_remove(leave_source);
        leave_source = 0;
    }
};

Json paths_json(std::vector<std::string> const& paths)
{
    Json list = Json::array();
    for (auto const& path : paths)
        list.push_back(path);
    return list;
}

bool offers_uri_list(GdkDragContext* context)
{
    // Atoms are interned, so equal names are equal pointers and no text needs comparing.
    auto wanted = gdk_atom_intern_static_string(uri_list_target);
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == wanted)
            return true;
    }
    return false;
}

// Items from another application are copied; the page decides what a drop does.
GdkDragAction action_for(GdkDragContext* context)
{
    if (gdk_drag_context_get_actions(context) & GDK_ACTION_COPY)
        return GDK_ACTION_COPY;
    return gdk_drag_context_get_suggested_action(context);
}

void send_drop(DropState& state, GdkDragContext* context, guint time)
{
    // Taken before reset empties the list. A drop without local files still reaches the page, but
    // the source is told that it failed; the FALSE below asks the source not to delete its data.
    bool any = !state.paths.empty();
    state.sink(drag_drop_event, Json { { "paths", paths_json(state.paths) }, { "position", state.position } });
    state.reset();
    gtk_drag_finish(context, any, FALSE, time);
}

gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data)
{
    auto& state = *static_cast<DropState*>(data);
    if (!state.active) {
        // A source widget means that the drag began inside this program. Returning FALSE passes
        // such a drag, or one without a URI list, on to the web view's handlers.
        if (gtk_drag_get_source_widget(context) || !offers_uri_list(context))
            return FALSE;
        state.reset();
        state.active = true;
        gtk_drag_get_data(view, context, gdk_atom_intern_static_string(uri_list_target), time);
    }
    // Motion after a leave shows that the drag is still over the view, so the pending leave is
    // called off.
    if (state.leave_source) {
        g_source_remove(state.leave_source);
        state.leave_source = 0;
    }
    state.position = drag_position(x, y, gtk_widget_get_scale_factor(view));
    // Until the list arrives, motions only update the position, so the page never gets over before
    // enter.
    if (state.has_paths)
        state.sink(drag_over_event, Json { { "position", state.position } });
    gdk_drag_status(context, action_for(context), time);
    return TRUE;
}

void on_data_received(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
    gpointer user)
{
    auto& state = *static_cast<DropState*>(user);
    // Data that was not requested here, or that comes after the drag ended, passes on to the other
    // handlers.
    if (!state.active || state.has_paths)
        return;
    g_signal_stop_emission_by_name(view, "drag-data-received");
    gchar** uris = gtk_selection_data_get_uris(data);
    state.paths = uris ? paths_from_uris(uris) : std::vector<std::string>();
    g_strfreev(uris);
    state.has_paths = true;
    state.sink(drag_enter_event, Json { { "paths", paths_json(state.paths) }, { "position", state.position } });
    // The drop came first and on_drop left it open; it is finished here, right after enter.
    if (state.drop_waiting)
        send_drop(state, context, time);
}

gboolean send_leave(gpointer data)
{
    auto& state = *static_cast<DropState*>(data);
    // Zeroed before reset, which would otherwise remove the source that is running now; the return
    // value removes it.
    state.leave_source = 0;
    // A drag that left before its list arrived sent no enter, so the page gets no leave either.
    bool announced = state.has_paths;
    state.reset();
    if (announced)
        state.sink(drag_leave_event, Json());
    return G_SOURCE_REMOVE;
}

// GTK sends leave just before drop too, so leave waits a turn of the loop for a drop.
void on_leave(GtkWidget* view, GdkDragContext*, guint, gpointer data)
{
    auto& state = *static_cast<DropState*>(data);
    if (!state.active)
        return;
    g_signal_stop_emission_by_name(view, "drag-leave");
    if (!state.leave_source)
        state.leave_source = g_idle_add(send_leave, &state);
}

gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data)
{
    auto& state = *static_cast<DropState*>(data);
    if (!state.active)
        return FALSE;
    // This cancels the leave that came just before the drop, which would have reset the state.
    if (state.leave_source) {
        g_source_remove(state.leave_source);
        state.leave_source = 0;
    }
    state.position = drag_position(x, y, gtk_widget_get_scale_factor(view));
    if (state.has_paths)
        send_drop(state, context, time);
    else
        state.drop_waiting = true;
    return TRUE;
}

}

std::vector<std::string> paths_from_uris(char const* const* uris)
{
    std::vector<std::string> paths;
    for (; uris && *uris; ++uris) {
        gchar* host = nullptr;
        gchar* path = g_filename_from_uri(*uris, &host, nullptr);
        bool local = path && (!host || std::strcmp(host, "localhost") == 0);
        if (local)
            paths.emplace_back(path);
        g_free(path);
        g_free(host);
    }
    return paths;
}

Json drag_position(double x, double y, int scale_factor)
{
    // At scale 2 the point (10, 15) becomes (20, 30); a scale of 0 or less counts as 1.
    double scale = scale_factor > 0 ? scale_factor : 1;
    return Json { { "x", x * scale }, { "y", y * scale } };
}

void accept_file_drops(GtkWidget* view, DropSink sink)
{
    auto* state = new DropState { std::move(sink) };
    // The view owns the state through this data entry, whose destroy function cancels a pending
    // leave before deleting it.
    g_object_set_data_full(G_OBJECT(view), "korvel-drops", state, [](gpointer data) {
        auto* owned = static_cast<DropState*>(data);
        owned->reset();
        delete owned;
    });
    // Connected before the web view's own handlers, which then never see the drags taken here.
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), state);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
}

}
