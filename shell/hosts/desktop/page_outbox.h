#pragma once

#include "shell/bridge/bridge.h"
#include "shell/hosts/outgoing_queue.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>

namespace korvel::shell {

// The texts on their way to one committed page of a window. They reach the page in the order in
// which the bridge sent them, one batch at a time: what comes meanwhile waits here, where repeated
// notices are not kept twice, rather than piling up in the web process. Each committed page has an
// outbox of its own: WebKit may never finish a call that was running when its page went, and the
// next page must not wait for it.
//
// A batch goes to the program's web process extension as one message in shared memory. Where the
// extension does not take it (not loaded, or it could not read the message), that batch and every
// later one go as a call of a page function with the texts as its arguments.
struct Outbox {
    explicit Outbox(bool extension) : through_extension(extension) { }

    std::mutex mutex;
    OutgoingQueue texts;
    bool scheduled { false }; // A flush is scheduled, or its batch has not been handed over.
    bool closed { false };    // Its page has gone: nothing more is sent.
    bool through_extension;
};

// Drops what waits; nothing more reaches the page.
void close_outbox(Outbox& outbox);

// The bridge's way to the page that `view` shows now, through `outbox`. Called from any thread.
PageSender sender_for(WebKitWebView* view, std::shared_ptr<Outbox> outbox);

}
