#include "shell/hosts/desktop/desktop_schemes.h"

#include "shell/assets/assets.h"
#include "shell/hosts/desktop/app_chooser.h"
#include "shell/hosts/desktop/local_stream.h"
#include "shell/hosts/desktop/main_thread.h"
#include "shell/hosts/serve/local_file.h"

#include <libsoup/soup.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace korvel::shell {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, int code, char const* text)
{
    GError* error = g_error_new_literal(G_IO_ERROR, code, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, std::string const& mime,
    char const* policy, int status = 200, char const* cache_control = nullptr)
{
    auto* response = webkit_uri_scheme_response_new(stream, length);
    // WebKit takes the bare type here; parameters such as the charset would hide it.
    auto bare = mime.substr(0, mime.find(';'));
    webkit_uri_scheme_response_set_content_type(response, bare.c_str());
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", policy);
    // With headers of its own the response takes its type from them.
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (cache_control)
        soup_message_headers_append(headers, "Cache-Control", cache_control);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

GInputStream* stream_of(std::string text, gint64& size)
{
    auto* owned = new std::string(std::move(text));
    size = static_cast<gint64>(owned->size());
    auto* block = g_bytes_new_with_free_func(owned->data(), owned->size(),
        [](gpointer kept) { delete static_cast<std::string*>(kept); }, owned);
    auto* stream = g_memory_input_stream_new_from_bytes(block);
    g_bytes_unref(block);
    return stream;
}

// WebKit does not decode Brotli on custom schemes, so pages are decompressed here.
void serve_page(WebKitURISchemeRequest* request, gpointer data)
{
    auto const& context = *static_cast<AppContext const*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    auto const* asset = find_asset(path == "/" ? "index.html" : path);
    auto bytes = asset ? decompress_asset(*asset) : std::nullopt;
    if (!bytes)
        return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
    gint64 size = 0;
    auto* stream = stream_of(std::move(*bytes), size);
    finish(request, stream, size, std::string(asset->mime_type),
        context.config.content_security_policy.c_str());
    g_object_unref(stream);
}

using LocalReads = std::shared_ptr<serve::BlockingReads>;

// asset://localhost/<the path, percent-encoded>. Opening and reading can block on a hung file
// system: both run off the window's loop, among the reads of the file's disk, and the window goes
// on meanwhile.
void serve_local_file(WebKitURISchemeRequest* request, gpointer data)
{
    auto const& reads = *static_cast<LocalReads const*>(data);
    char* decoded = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr);
    std::string path = decoded ? decoded : "";
    g_free(decoded);
    std::shared_ptr<WebKitURISchemeRequest> waiting(
        WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), [](WebKitURISchemeRequest* held) { g_object_unref(held); });
    reads->run_at(
        path,
        [reads, waiting, path](serve::BlockingReads::Deliver const& deliver) {
            auto file = std::make_shared<serve::LocalFile>(serve::open_local_file(path));
            deliver([reads, waiting, path, file] {
                if (file->fd < 0)
                    return finish_with_error(waiting.get(), G_IO_ERROR_NOT_FOUND, "Not available");
                // Streamed to its end, so a file that tells no size (/proc) arrives whole here too.
                auto* stream = local_stream_new(file->release_fd(), path, reads);
                finish(waiting.get(), stream, -1, file->mime_type, "sandbox");
                g_object_unref(stream);
            });
        },
        [waiting](std::string text) { finish_with_error(waiting.get(), G_IO_ERROR_BUSY, text.c_str()); });
}

}

std::string page_data_folder(std::string const& identifier)
{
    char const* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/" + identifier;
    // Never a shared folder such as /tmp: the user database knows the home when HOME is unset.
    char const* home = std::getenv("HOME");
    std::string base = home && home[0] == '/' ? home : g_get_home_dir();
    return base + "/.local/share/" + identifier;
}

WebKitWebContext* make_web_context(AppContext const& context, std::shared_ptr<BlockingWork> work)
{
    auto folder = page_data_folder(context.config.identifier);
    auto* data = webkit_website_data_manager_new("base-data-directory", folder.c_str(), "base-cache-directory",
        (folder + "/cache").c_str(), nullptr);
    // WebKit measures a web process's memory every 30 s by default, and the page's frames wait for
    // it: 45-70 ms with a large folder held, a hitch in any scroll under way. Every five minutes
    // still lets it free memory and stop a runaway page; its thresholds stay as they are.
    auto* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, 300);
    auto* web = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    auto* security = webkit_web_context_get_security_manager(web);
    for (char const* scheme : { "korvel", "asset" }) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(web, "korvel", serve_page, const_cast<AppContext*>(&context), nullptr);
    auto* reads = new LocalReads(std::make_shared<serve::BlockingReads>(std::move(work), post_to_gtk));
    webkit_web_context_register_uri_scheme(web, "asset", serve_local_file, reads,
        [](gpointer held) { delete static_cast<LocalReads*>(held); });
    return web;
}

void show_message_dialog(GtkWindow* parent, Json const& options, std::function<void(Json)> done)
{
    auto text = [&](char const* key, char const* fallback) {
        auto found = options.find(key);
        return found != options.end() && found->is_string() ? found->get<std::string>() : std::string(fallback);
    };
    auto kind = text("kind", "info");
    auto type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    // The question ("Move “x” to the Trash?") is what the dialog says first, the message below it;
    // a window title alone goes unseen and names no item.
    auto title = text("title", "");
    auto message = text("message", "");
    auto const& primary = title.empty() ? message : title;
    auto* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", primary.c_str());
    if (!title.empty()) {
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        if (!message.empty())
            gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    }
    auto buttons = text("buttons", "Ok");
    bool with_cancel = buttons == "OkCancel" || buttons == "YesNo" || options.contains("cancelLabel");
    GtkWidget* cancel = nullptr;
    if (with_cancel)
        cancel = gtk_dialog_add_button(GTK_DIALOG(dialog),
            text("cancelLabel", buttons == "YesNo" ? "No" : "Cancel").c_str(), GTK_RESPONSE_CANCEL);
    auto* ok = gtk_dialog_add_button(
        GTK_DIALOG(dialog), text("okLabel", buttons == "YesNo" ? "Yes" : "OK").c_str(), GTK_RESPONSE_OK);
    // A question whose answer cannot be undone (deleting for good) leaves Enter on Cancel and
    // draws its choice as the desktop draws a destructive one.
    auto cancel_first = options.find("cancelDefault");
    if (cancel && cancel_first != options.end() && cancel_first->is_boolean() && cancel_first->get<bool>()) {
        gtk_style_context_add_class(gtk_widget_get_style_context(ok), GTK_STYLE_CLASS_DESTRUCTIVE_ACTION);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        gtk_widget_grab_focus(cancel);
    } else {
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    }
    auto* owned = new std::function<void(Json)>(std::move(done));
    g_signal_connect_data(dialog, "response",
        G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) {
            (*static_cast<std::function<void(Json)>*>(data))(response == GTK_RESPONSE_OK);
            gtk_widget_destroy(GTK_WIDGET(shown));
        }),
        owned, [](gpointer data, GClosure*) { delete static_cast<std::function<void(Json)>*>(data); }, GConnectFlags(0));
    gtk_widget_show(dialog);
}

void show_file_dialog(GtkWindow* parent, Json const& options, std::function<void(Json)> done)
{
    // {"openWith": ITEM}: an application for the item, which the desktop chooses by name and icon
    // rather than by a .desktop file's name in a folder.
    if (auto item = options.find("openWith"); item != options.end() && item->is_string()) {
        auto title = options.find("title");
        return show_app_chooser(parent, title != options.end() && title->is_string() ? title->get<std::string>() : "Choose an Application",
            item->get<std::string>(), std::move(done));
    }
    bool directory = options.value("directory", false);
    bool multiple = options.value("multiple", false);
    auto title = options.value("title", std::string(directory ? "Choose a Folder" : "Choose a File"));
    auto* chooser = gtk_file_chooser_native_new(title.c_str(), parent,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    if (auto start = options.find("defaultPath"); start != options.end() && start->is_string())
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start->get<std::string>().c_str());
    // [{"name": "Applications", "extensions": ["desktop"]}]: one filter per entry, by extension.
    if (auto filters = options.find("filters"); filters != options.end() && filters->is_array()) {
        for (auto const& entry : *filters) {
            auto extensions = entry.find("extensions");
            if (!entry.is_object() || extensions == entry.end() || !extensions->is_array())
                continue;
            auto* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, entry.value("name", std::string()).c_str());
            for (auto const& extension : *extensions) {
                if (!extension.is_string())
                    continue;
                auto text = extension.get<std::string>();
                auto pattern = text == "*" ? text : "*." + text;
                gtk_file_filter_add_pattern(filter, pattern.c_str());
            }
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        }
    }
    struct Pending {
        std::function<void(Json)> done;
        bool multiple;
    };
    auto* pending = new Pending { std::move(done), multiple };
    g_signal_connect_data(chooser, "response",
        G_CALLBACK(+[](GtkNativeDialog* shown, gint response, gpointer data) {
            auto* waiting = static_cast<Pending*>(data);
            Json answer;
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(shown));
                Json paths = Json::array();
                for (GSList* item = files; item; item = item->next)
                    paths.push_back(static_cast<char const*>(item->data));
                g_slist_free_full(files, g_free);
                answer = waiting->multiple ? paths : (paths.empty() ? Json() : paths[0]);
            }
            waiting->done(std::move(answer));
            g_object_unref(shown);
        }),
        pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}
