#pragma once

#include <webkit2/webkit2.h>

namespace korvel::shell {

// WebKitGTK binds no key to undo and redo: a browser gives text fields Ctrl+Z and Ctrl+Shift+Z
// itself. Those two keys, when the page left them alone, run the engine's undo and redo while a
// text field has the focus; anywhere else they do nothing. The engine keeps one history for the
// whole page, across fields, so the pages take the keys in their own fields and keep each field's
// history themselves: this serves only fields a page leaves them to.
void undo_typing_on_keys(WebKitWebView* view);

}
