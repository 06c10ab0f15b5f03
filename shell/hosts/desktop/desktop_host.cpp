/*
 * Runs the GTK windows that show the program's pages in WebKit views and joins each page to the
 * application's bridge. `create` prepares the environment and GTK, the constructor makes the
 * shared web context, and `run` opens the configured windows and stays in the loop until the last
 * one is destroyed, or a signal comes with none open. Maps keyed by window label hold the state
 * and belong to the GTK thread: window operations are passed to that thread, while window_labels
 * reads a locked list. A committed load gives its window a new bridge page and outbox.
 */
#include "shell/hosts/desktop/desktop_host.h"

#include "shell/app/application.h"
#include "shell/hosts/desktop/desktop_automation.h"
#include "shell/hosts/desktop/desktop_drops.h"
#include "shell/hosts/desktop/desktop_schemes.h"
#include "shell/hosts/desktop/editing_keys.h"
#include "shell/hosts/desktop/main_thread.h"
#include "shell/hosts/desktop/page_outbox.h"
#include "shell/hosts/desktop/painting.h"
#include "shell/hosts/desktop/web_extension.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace korvel::shell {

struct DesktopHost::State {
    State(Application& application, DesktopOptions options) : app(application), desktop(options) { }

    Application& app;
    DesktopOptions desktop;
    WebKitWebContext* context { nullptr };
    std::unique_ptr<WebExtensionFolder> extension; // Nothing when the pages go without it.
    std::map<std::string, GtkWidget*> windows;     // Label to GtkWindow, on the GTK thread only.
    std::map<std::string, WebKitWebView*> views;
    // The bridge's id for the page now loaded in each window; there is none before the first
    // committed load.
    std::map<std::string, PageId> pages;
    std::map<std::string, GdkRectangle> geometry; // The last size and place each window reported.
    // Each belongs to one page load and is closed when the next load commits or the window is
    // destroyed.
    std::map<std::string, std::shared_ptr<Outbox>> outboxes;
    // When each window last loaded its page again after its web process ended (monotonic µs).
    std::map<std::string, gint64> reloaded;
    bool quitting { false }; // A signal asked the program to end.
    // Guards `labels`, which repeats the keys of `windows` in opening order so that other threads
    // can read them without waiting for GTK.
    mutable std::mutex labels_mutex;
    std::vector<std::string> labels;
    // Kept so that the destructor can remove the handlers, which point at this state.
    std::vector<guint> signal_sources;

    // Must run on the GTK thread, as it creates widgets and changes the maps. Answers nothing on
    // success, otherwise the reason.
    WindowError open(WindowOptions const& options, std::optional<std::pair<int, int>> minimum);
};

namespace {

// What a window's signal handlers get as their data. It carries the label rather than the page or
// view, so a handler looks up what is current and finds no entry once the window is gone. Each
// connection owns its own handle, freed by free_handle.
struct PageHandle {
    DesktopHost::State* state;
    std::string label;
};

// The handler lives in a script world of its own, and only the top-level page gets the script of
// that world that passes the page's texts on: a frame, even one of the program's own pages, has no
// way to the bridge.
constexpr char bridge_world[] = "korvel-bridge";
constexpr char bridge_script[] = R"(document.addEventListener('korvel-bridge', (event) => {
  if (typeof event.detail === 'string') window.webkit.messageHandlers.korvel.postMessage(event.detail);
}, true);)";

void listen_to_top_page(WebKitUserContentManager* manager)
{
    // The handler and the script must name the same world: the script calls
    // `messageHandlers.korvel`, which exists only in the world where it was registered. Starting
    // at document start puts the listener in place before the page's own scripts run.
    webkit_user_content_manager_register_script_message_handler_in_world(manager, "korvel", bridge_world);
    auto* script = webkit_user_script_new_for_world(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

bool is_own_page(WebKitWebView* view)
{
    char const* uri = webkit_web_view_get_uri(view);
    return uri && g_str_has_prefix(uri, "korvel://localhost/");
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* handle = static_cast<PageHandle*>(data);
    auto& state = *handle->state;
    // No page is open before the first load commits or after the window is destroyed; a text that
    // comes then is dropped.
    auto page = state.pages.find(handle->label);
    if (page == state.pages.end())
        return;
    auto* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    // This is a new string that belongs to the caller, so it is freed once the bridge has received
    // it.
    char* text = jsc_value_to_string(value);
    state.app.bridge().receive(page->second, text);
    g_free(text);
}

// A page that navigated away from the program's own pages loses the bridge.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    // At commit the view's address is already that of the new page, which the origin below depends
    // on. The earlier and later load events change nothing here.
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    auto* handle = static_cast<PageHandle*>(data);
    auto& state = *handle->state;
    auto& bridge = state.app.bridge();
    // The old page closes before its successor opens, also on a plain reload, so what arrives from
    // now on is received under the new id.
    if (auto page = state.pages.find(handle->label); page != state.pages.end())
        bridge.close_page(page->second);
    // The lookup adds an empty entry on a window's first load, hence the test before closing.
    auto& outbox = state.outboxes[handle->label];
    if (outbox)
        close_outbox(*outbox);
    // The flag tells the outbox whether the web processes were given the extension; without it,
    // texts have to reach the page another way.
    outbox = std::make_shared<Outbox>(state.extension != nullptr);
    auto origin = is_own_page(view) ? Origin::local() : Origin::remote(webkit_web_view_get_uri(view));
    state.pages[handle->label] = bridge.open_page(handle->label, origin, sender_for(view, outbox));
}

// A window's web process ended under its page (a crash, or past its memory limit): the window would
// stay blank, and the events and watches of its page silent. It loads the page again, which asks
// for them anew, unless the page ended as quickly the time before, which another load would repeat.
// It does so a moment later: a signal that ends the program reaches its web processes too, and a
// window that closes meanwhile is not loaded again.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    // The program itself asked for this end, so there is nothing to recover.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    constexpr gint64 too_soon = 10 * G_USEC_PER_SEC;
    constexpr auto reload_after = std::chrono::milliseconds(500);
    auto* handle = static_cast<PageHandle*>(data);
    auto& last = handle->state->reloaded[handle->label];
    auto now = g_get_monotonic_time();
    // The time counts from the last end that led to a reload, and 0 means there was none. After an
    // end at 100 s, another at 104 s leaves the page closed, while one at 115 s loads it again and
    // becomes the new starting point.
    if (last != 0 && now - last < too_soon) {
        std::fprintf(stderr, "korvel: the page of the window \"%s\" ended again at once; it is left closed\n",
            handle->label.c_str());
        return;
    }
    last = now;
    // The callback copies the label because the handle is freed with the window's connections,
    // which may happen during the wait. It then looks the view up afresh, and a missing entry
    // means the window has closed.
    post_to_gtk_after(reload_after, [state = handle->state, label = handle->label] {
        auto view = state->views.find(label);
        if (state->quitting || view == state->views.end())
            return;
        std::fprintf(stderr, "korvel: the page of the window \"%s\" ended; it is loaded again\n", label.c_str());
        webkit_web_view_reload(view->second);
    });
}

// Only the program's own pages, local files (previews) and inline data load in its windows.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    // A request for another window is refused whatever its address; TRUE tells WebKit that the
    // decision has been made.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Other decisions, such as those about responses, are left to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Matching is by prefix, and FALSE lets WebKit go on with the load. A missing address matches
    // nothing and is refused below.
    for (char const* allowed : { "korvel://localhost/", "asset://", "about:blank", "data:", "blob:" }) {
        if (uri && g_str_has_prefix(uri, allowed))
            return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The window events that the program's hook hears besides created, destroyed and drops.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* handle = static_cast<PageHandle*>(data);
    // The hook is told but cannot stop the close from here: FALSE lets GTK go on to destroy the
    // window, which leads to on_destroy.
    handle->state->app.window_event(handle->label, WindowEvent::CloseRequested);
    return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data)
{
    auto* handle = static_cast<PageHandle*>(data);
    // A new entry starts as all zeros, so a first report of 800 × 600 at (0, 0) counts as resized
    // but not moved. One report can cause both events, and one that repeats the last values causes
    // neither.
    auto& last = handle->state->geometry[handle->label];
    bool resized = last.width != event->width || last.height != event->height;
    bool moved = last.x != event->x || last.y != event->y;
    last = GdkRectangle { event->x, event->y, event->width, event->height };
    if (resized)
        handle->state->app.window_event(handle->label, WindowEvent::Resized);
    if (moved)
        handle->state->app.window_event(handle->label, WindowEvent::Moved);
    return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* handle = static_cast<PageHandle*>(data);
    // Connected to both focus-in and focus-out, so the hook hears the same event when a window
    // gains focus and when it loses it.
    handle->state->app.window_event(handle->label, WindowEvent::Focused);
    return FALSE;
}

void on_scale_factor(GObject*, GParamSpec*, gpointer data)
{
    auto* handle = static_cast<PageHandle*>(data);
    handle->state->app.window_event(handle->label, WindowEvent::ScaleFactorChanged);
}

void on_theme(GObject*, GParamSpec*, gpointer data)
{
    auto& state = *static_cast<DesktopHost::State*>(data);
    // The theme is a setting of the whole program, so one change is passed on for each open
    // window.
    for (auto const& [label, window] : state.windows)
        state.app.window_event(label, WindowEvent::ThemeChanged);
}

void on_destroy(GtkWidget*, gpointer data)
{
    auto* handle = static_cast<PageHandle*>(data);
    auto& state = *handle->state;
    auto label = handle->label;
    // The bridge page closes first, while its id is still known; then the window's entries go. The
    // hook hears of the end last and so finds the window already gone from the maps and from
    // window_labels.
    if (auto page = state.pages.find(label); page != state.pages.end()) {
        state.app.bridge().close_page(page->second);
        state.pages.erase(page);
    }
    state.windows.erase(label);
    state.views.erase(label);
    state.geometry.erase(label);
    state.reloaded.erase(label);
    if (auto outbox = state.outboxes.find(label); outbox != state.outboxes.end()) {
        close_outbox(*outbox->second);
        state.outboxes.erase(outbox);
    }
    {
        // The lock ends with this block, before the hook runs: a hook that called window_labels
        // while it was held would deadlock.
        std::lock_guard lock(state.labels_mutex);
        std::erase(state.labels, label);
    }
    state.app.window_event(label, WindowEvent::Destroyed);
    // Without windows nothing is left to show, so gtk_main returns and `run` finishes.
    if (state.windows.empty())
        gtk_main_quit();
}

void free_handle(gpointer data, GClosure*)
{
    delete static_cast<PageHandle*>(data);
}

// Every window shows the program's icon.
void set_default_icon(WindowIcon const& icon)
{
    constexpr auto side = WindowIcon::size;
    // 32 × 32 pixels of 4 bytes make 4096 bytes. With any other length the default icon stays
    // unset, as the pixbuf would read past the data or show a wrong picture.
    if (icon.rgba.size() != std::size_t(side) * side * 4)
        return;
    // g_bytes_new copies the pixels and the pixbuf keeps its own reference to that copy, so both
    // can be released here once handed on. A row is 32 × 4 = 128 bytes.
    auto* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4);
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
}

// SIGINT or SIGTERM: every window closes as if its user had closed it, so the pages and their
// web processes go before the loop ends.
gboolean on_quit_signal(gpointer data)
{
    auto& state = *static_cast<DesktopHost::State*>(data);
    // Set before the windows close, so that a reload still waiting from on_web_process_terminated
    // does nothing.
    state.quitting = true;
    // With no window open, no on_destroy will come to end the loop, so it is ended here.
    if (state.windows.empty()) {
        gtk_main_quit();
        return G_SOURCE_CONTINUE;
    }
    // gtk_window_close only queues the close, so on_destroy does not erase from the map while this
    // loop walks it.
    for (auto const& [label, window] : state.windows)
        gtk_window_close(GTK_WINDOW(window));
    // The source stays installed, so a second signal is handled too and the destructor still has a
    // valid id to remove.
    return G_SOURCE_CONTINUE;
}

// Before the first page: the web processes load the extension as they start.
void use_web_extension(DesktopHost::State& state)
{
    auto image = web_extension_image();
#if defined(KORVEL_TEST_OVERRIDES)
    // An empty folder, so that the tests see the pages get their texts from a web process that has
    // no extension.
    if (g_getenv("KORVEL_TEST_NO_WEB_EXTENSION"))
        image = {};
#endif
    std::string error;
    state.extension = WebExtensionFolder::create(g_get_user_runtime_dir(), image, error);
    // A failure here does not stop the program: `extension` stays null, and the outboxes made
    // later are told so.
    if (!state.extension) {
        std::fprintf(stderr, "korvel: the windows go without the web process extension: %s\n", error.c_str());
        return;
    }
    state.extension->use_in(state.context);
}

}

WindowError DesktopHost::State::open(WindowOptions const& options, std::optional<std::pair<int, int>> minimum)
{
    // Refused before any widget exists, because the label is the key of all the maps and a second
    // window would replace the first one's entries.
    if (windows.contains(options.label))
        return "a window with label `" + options.label + "` already exists";
    auto* manager = webkit_user_content_manager_new();
    listen_to_top_page(manager);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
        manager, "is-controlled-by-automation", gboolean(desktop.automation), nullptr));
    // The view holds its own reference, so the manager is still valid when its signal is connected
    // further down.
    g_object_unref(manager);
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    // The minimum is requested for the view rather than the window, so it applies to the area of
    // the page.
    if (minimum)
        gtk_widget_set_size_request(GTK_WIDGET(view), minimum->first, minimum->second);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    // The window is entered under its label before any signal is connected or page loaded, so that
    // the handlers find it.
    windows[options.label] = window;
    views[options.label] = view;
    {
        std::lock_guard lock(labels_mutex);
        labels.push_back(options.label);
    }
    // Each connection gets a handle of its own, because free_handle deletes one per connection; a
    // shared handle would be deleted several times.
    auto connect = [&](gpointer instance, char const* signal, GCallback callback) {
        g_signal_connect_data(instance, signal, callback, new PageHandle { this, options.label }, free_handle, GConnectFlags(0));
    };
    connect(manager, "script-message-received::korvel", G_CALLBACK(on_script_message));
    connect(view, "load-changed", G_CALLBACK(on_load_changed));
    connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated));
    connect(view, "decide-policy", G_CALLBACK(on_decide_policy));
    connect(window, "destroy", G_CALLBACK(on_destroy));
    connect(window, "delete-event", G_CALLBACK(on_delete));
    connect(window, "configure-event", G_CALLBACK(on_configure));
    connect(window, "focus-in-event", G_CALLBACK(on_focus));
    connect(window, "focus-out-event", G_CALLBACK(on_focus));
    connect(window, "notify::scale-factor", G_CALLBACK(on_scale_factor));
    undo_typing_on_keys(view);
    // Drag events go to this window's page under their own names. The program's hook hears of the
    // drop alone, after it has been sent to the page.
    accept_file_drops(GTK_WIDGET(view), [this, label = options.label](char const* event, Json payload) {
        app.emit_to(label, event, std::move(payload));
        if (std::string_view(event) == drag_drop_event)
            app.window_event(label, WindowEvent::DragDrop);
    });

    auto address = desktop_page_address(options.page, options.label);
    // Loading starts once the handlers are connected, so the first commit reaches on_load_changed
    // and opens the bridge page.
    webkit_web_view_load_uri(view, address.c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    app.window_event(options.label, WindowEvent::Created);
    return std::nullopt;
}

std::string desktop_page_address(std::string const& page, std::string const& label)
{
    auto hash = page.find('#');
    auto path = page.substr(0, hash);
    auto fragment = hash == std::string::npos ? std::string() : page.substr(hash);
    return "korvel://localhost/" + path + "?window=" + label + fragment;
}

std::unique_ptr<DesktopHost> DesktopHost::create(Application& app, DesktopOptions options, std::string& error)
{
    // The order counts: the inspector variables are settled before any web context exists, and the
    // way of painting is chosen before GTK starts. Each failure sets `error` and answers null,
    // with no host made.
    if (auto refused = prepare_inspector_server(options.automation)) {
        error = *refused;
        return nullptr;
    }
    choose_painting(machine_gl_devices());
    if (!gtk_init_check(nullptr, nullptr)) {
        error = "there is no display to open the window on (WAYLAND_DISPLAY or DISPLAY); run `korvel --serve` "
                "and open the address it prints in a browser";
        return nullptr;
    }
    return std::unique_ptr<DesktopHost>(new DesktopHost(app, options));
}

DesktopHost::DesktopHost(Application& app, DesktopOptions options)
    : m_state(std::make_unique<State>(app, options))
{
    auto* state = m_state.get();
    // The handlers get the state's address, which stays the same for the life of the host because
    // the state is on the heap.
    for (int signal : { SIGINT, SIGTERM })
        m_state->signal_sources.push_back(g_unix_signal_add(signal, on_quit_signal, state));
    // Made before the extension is set up, which needs the context, and before `run` opens the
    // windows that share it.
    m_state->context = make_web_context(app.context(), app.blocking_work());
    use_web_extension(*m_state);
    set_default_icon(app.context().icon);
    if (options.automation) {
        auto const& config = app.context().config;
        // The first configured window counts as the main one, and "main" is used when none is
        // configured.
        std::string main = config.windows.empty() ? std::string("main") : config.windows.front().label;
        // The session drives the program's own main window rather than a window of its own.
        allow_automation(m_state->context, config.product_name, config.version, [state, main]() -> WebKitWebView* {
            // Looked up for each session rather than stored, as the window may have closed or not
            // been opened yet.
            auto found = state->views.find(main);
            return found == state->views.end() ? nullptr : found->second;
        });
    }
}

DesktopHost::~DesktopHost()
{
    // Removed before the state is freed, since a later signal would otherwise reach on_quit_signal
    // with a dangling pointer.
    for (auto source : m_state->signal_sources)
        g_source_remove(source);
    if (m_state->context)
        g_object_unref(m_state->context);
}

void DesktopHost::run()
{
    for (auto const& window : m_state->app.context().config.windows) {
        // A window configured with `create` off is not opened at startup.
        if (!window.create)
            continue;
        std::optional<std::pair<int, int>> minimum;
        if (window.min_inner_size)
            minimum = std::pair(window.min_inner_size->width, window.min_inner_size->height);
        m_state->open({ window.label, window.page, window.title, window.inner_size.width, window.inner_size.height },
            minimum);
    }
    auto* settings = gtk_settings_get_default();
    // Connected once for the program, not per window; on_theme goes through the open windows
    // itself.
    for (char const* theme : { "notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme" })
        g_signal_connect(settings, theme, G_CALLBACK(on_theme), m_state.get());
    // Setup runs after the configured windows are opened and before the loop starts, so it finds
    // them in window_labels.
    m_state->app.run_setup();
    gtk_main();
    // The settings object belongs to GTK and outlives this host, so its handlers must go before
    // the state they point at.
    g_signal_handlers_disconnect_by_data(settings, m_state.get());
}

void DesktopHost::post_main(std::function<void()> work)
{
    post_to_gtk(std::move(work));
}

std::vector<std::string> DesktopHost::window_labels() const
{
    // The lock alone is enough here, so the caller need not wait for the GTK thread. The answer is
    // a copy and may be out of date once the lock is released.
    std::lock_guard lock(m_state->labels_mutex);
    return m_state->labels;
}

WindowError DesktopHost::create_window(WindowOptions const& options)
{
    // The work borrows `options` from the caller, which needs on_gtk_thread to finish it before
    // returning. Windows opened this way have no minimum size.
    return on_gtk_thread<WindowError>([&] { return m_state->open(options, std::nullopt); });
}

WindowError DesktopHost::close_window(std::string const& label)
{
    return on_gtk_thread<WindowError>([&]() -> WindowError {
        auto found = m_state->windows.find(label);
        if (found == m_state->windows.end())
            return "window not found";
        // Success means that the close was requested. The window takes the same path as one closed
        // by its user, and its label goes when on_destroy runs.
        gtk_window_close(GTK_WINDOW(found->second));
        return std::nullopt;
    });
}

WindowError DesktopHost::focus_window(std::string const& label)
{
    return on_gtk_thread<WindowError>([&]() -> WindowError {
        auto found = m_state->windows.find(label);
        if (found == m_state->windows.end())
            return "window not found";
        // Presenting also shows and raises the window; the desktop may still decide whether it
        // gets the focus.
        gtk_window_present(GTK_WINDOW(found->second));
        return std::nullopt;
    });
}

WindowError DesktopHost::unminimize_window(std::string const& label)
{
    return on_gtk_thread<WindowError>([&]() -> WindowError {
        auto found = m_state->windows.find(label);
        if (found == m_state->windows.end())
            return "window not found";
        gtk_window_deiconify(GTK_WINDOW(found->second));
        return std::nullopt;
    });
}

void DesktopHost::start_dragging(std::string const& label)
{
    // The int is only there to give on_gtk_thread a result; an unknown label does nothing.
    on_gtk_thread<int>([&] {
        auto found = m_state->windows.find(label);
        if (found == m_state->windows.end())
            return 0;
        auto* seat = gdk_display_get_default_seat(gdk_display_get_default());
        int x = 0;
        int y = 0;
        // The request carries no pointer event of its own, so the position is asked of the device.
        // It is in root coordinates, as the move drag expects, and the 1 names the primary button
        // as the one held down.
        gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(found->second), 1, x, y, gtk_get_current_event_time());
        return 0;
    });
}

void DesktopHost::toggle_maximize(std::string const& label)
{
    on_gtk_thread<int>([&] {
        auto found = m_state->windows.find(label);
        if (found == m_state->windows.end())
            return 0;
        auto* window = GTK_WINDOW(found->second);
        // The state is read on the GTK thread at the moment of the change, so the caller need not
        // know whether the window is maximized.
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        return 0;
    });
}

void DesktopHost::show_message(std::string const& window, Json options, std::function<void(Json)> done)
{
    // Everything is captured by value because the work may run after this call has returned;
    // `mutable` lets `done` be moved on to the dialog.
    post_to_gtk([this, window, options = std::move(options), done = std::move(done)]() mutable {
        auto found = m_state->windows.find(window);
        if (found == m_state->windows.end())
            return;
        show_message_dialog(GTK_WINDOW(found->second), options, std::move(done));
    });
}

WindowError DesktopHost::open_file_dialog(std::string const& window, Json options, std::function<void(Json)> done)
{
    return on_gtk_thread<WindowError>([&]() -> WindowError {
        // With an unknown window the error is the whole answer: `done` is neither moved nor
        // called.
        auto found = m_state->windows.find(window);
        if (found == m_state->windows.end())
            return "window not found";
        show_file_dialog(GTK_WINDOW(found->second), options, std::move(done));
        return std::nullopt;
    });
}

void DesktopHost::popup_menu(std::string const& window, Json menu, Json at, std::function<void(Json)> done)
{
    // Menus are drawn by the page script in both hosts.
    Json message = { { "shell", "menu" }, { "menu", std::move(menu) }, { "at", std::move(at) } };
    // The bridge carries the menu and its place to the window's page, and the page's answer comes
    // back through `done`.
    m_state->app.bridge().ask(window, std::move(message), std::move(done));
}

}
