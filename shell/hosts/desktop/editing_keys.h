#pragma once

#include <webkit2/webkit2.h>

namespace korvel::shell {

// WebKitGTK binds no key to undo and redo: a browser gives text fields Ctrl+Z and Ctrl+Shift+Z
// itself. Those two keys, when the page left them alone, undo and redo the typing of the page's
// focused text field; anywhere else they do nothing, so they never undo another field's typing.
void undo_typing_on_keys(WebKitWebView* view);

}
