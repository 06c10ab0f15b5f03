#include "shell/hosts/desktop/page_outbox.h"

#include "shell/hosts/desktop/main_thread.h"
#include "shell/hosts/desktop/page_call.h"
#include "shell/hosts/desktop/page_texts.h"
#include "shell/hosts/give_back_memory.h"

#include <string>
#include <vector>

namespace korvel::shell {

namespace {

// One batch on its way, from the flush that takes it to the page's word that it has it.
struct Flush {
    WebKitWebView* view; // A reference of its own.
    std::shared_ptr<Outbox> outbox;
    std::vector<std::string> batch;

    ~Flush() { g_object_unref(view); }
};

gboolean flush_outbox(gpointer data);

// The page has the last batch: let go of it, then send what came meanwhile, or stand down.
void send_next(Flush* flush)
{
    std::size_t freed = 0;
    for (auto const& text : flush->batch)
        freed += text.size();
    std::vector<std::string>().swap(flush->batch);
    give_back_memory(freed, post_to_gtk_after);
    {
        std::lock_guard lock(flush->outbox->mutex);
        if (!flush->outbox->closed && !flush->outbox->texts.empty()) {
            g_idle_add_full(G_PRIORITY_DEFAULT, flush_outbox, flush, nullptr);
            return;
        }
        flush->outbox->scheduled = false;
    }
    delete flush;
}

void page_called(GObject* view, GAsyncResult* result, gpointer data)
{
    if (auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
        g_object_unref(value);
    send_next(static_cast<Flush*>(data));
}

// In the page's own world, where the page script defined the bridge object.
void call_page(Flush* flush)
{
    auto call = page_call_for(std::move(flush->batch));
    flush->batch.clear();
    webkit_web_view_call_async_javascript_function(flush->view, call.body.c_str(), -1, call.arguments.get(), nullptr,
        nullptr, nullptr, page_called, flush);
}

void texts_handed_over(GObject* view, GAsyncResult* result, gpointer data)
{
    auto* flush = static_cast<Flush*>(data);
    GError* error = nullptr;
    if (auto* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(reply);
    bool unhandled = error && g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
    if (error)
        g_error_free(error);
    if (!unhandled) {
        send_next(flush);
        return;
    }
    // None of the batch reached the page: it goes the other way, and so does all that follows.
    {
        std::lock_guard lock(flush->outbox->mutex);
        flush->outbox->through_extension = false;
        if (flush->outbox->closed) {
            flush->outbox->scheduled = false;
            delete flush;
            return;
        }
    }
    call_page(flush);
}

gboolean flush_outbox(gpointer data)
{
    auto* flush = static_cast<Flush*>(data);
    bool through_extension = false;
    {
        std::lock_guard lock(flush->outbox->mutex);
        // Texts of a page that has gone never reach the one that took its place.
        if (flush->outbox->closed) {
            flush->outbox->scheduled = false;
            delete flush;
            return G_SOURCE_REMOVE;
        }
        flush->batch = flush->outbox->texts.take_all();
        through_extension = flush->outbox->through_extension;
    }
    if (through_extension) {
        for (auto& text : flush->batch)
            make_valid_utf8(text);
        if (auto* message = page_texts_message(flush->batch)) {
            webkit_web_view_send_message_to_page(flush->view, message, nullptr, texts_handed_over, flush);
            return G_SOURCE_REMOVE;
        }
    }
    call_page(flush);
    return G_SOURCE_REMOVE;
}

}

void close_outbox(Outbox& outbox)
{
    std::lock_guard lock(outbox.mutex);
    outbox.closed = true;
    outbox.texts.clear();
}

PageSender sender_for(WebKitWebView* view, std::shared_ptr<Outbox> outbox)
{
    return [view, outbox](std::string text) {
        std::lock_guard lock(outbox->mutex);
        if (outbox->closed)
            return;
        outbox->texts.push(std::move(text));
        if (outbox->scheduled)
            return;
        outbox->scheduled = true;
        auto* flush = new Flush { WEBKIT_WEB_VIEW(g_object_ref(view)), outbox, {} };
        g_idle_add_full(G_PRIORITY_DEFAULT, flush_outbox, flush, nullptr);
    };
}

}
