#include "shell/hosts/desktop/editing_keys.h"

#include <string>

namespace korvel::shell {

namespace {

// Only while a text field has the focus. Called with the editing command, "undo" or "redo".
constexpr char typing_script[] = R"(((command) => {
  const field = document.activeElement;
  const text = 'textarea, input:is(:not([type]), [type="text"], [type="search"], [type="url"], [type="tel"], '
    + '[type="email"], [type="password"], [type="number"])';
  const typed = field && (field.isContentEditable || field.matches(text));
  if (typed && !field.readOnly && !field.disabled) document.execCommand(command);
}))";

// Z by the letter typed; a layout that types no Latin letter there goes by the key's Latin letter,
// as GTK's own shortcuts do.
bool is_z(GdkEventKey const* event)
{
    if (gdk_keyval_to_lower(event->keyval) == GDK_KEY_z)
        return true;
    if (gdk_keyval_to_unicode(event->keyval) < 0x80)
        return false;
    auto* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    GdkKeymapKey* keys = nullptr;
    guint* keyvals = nullptr;
    gint count = 0;
    bool found = false;
    if (gdk_keymap_get_entries_for_keycode(keymap, event->hardware_keycode, &keys, &keyvals, &count)) {
        for (gint index = 0; index < count && !found; ++index)
            found = keys[index].level == 0 && gdk_keyval_to_lower(keyvals[index]) == GDK_KEY_z;
    }
    g_free(keys);
    g_free(keyvals);
    return found;
}

// Runs after the web view: it sees only the keys the page neither took nor prevented.
gboolean on_unhandled_key(GtkWidget* view, GdkEventKey* event, gpointer)
{
    auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    bool undo = modifiers == GDK_CONTROL_MASK;
    bool redo = modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    if (!(undo || redo) || !is_z(event))
        return FALSE;
    auto script = std::string(typing_script) + (redo ? "('redo')" : "('undo')");
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        nullptr);
    return TRUE;
}

}

void undo_typing_on_keys(WebKitWebView* view)
{
    g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_unhandled_key), nullptr);
}

}
