#pragma once

#include "shell/hosts/outgoing_queue.h"

#include <glib.h>

#include <memory>
#include <string>
#include <vector>

namespace korvel::shell {

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// The texts waiting for a page as one call of a page function: `body` hands every text to the page
// script in order, `arguments` (a{sv}) holds them as t0, t1, ... Passed as arguments, texts are
// neither quoted here nor lexed in the page, which for a listing of megabytes is most of the cost
// of an evaluated script. Takes every text from `texts`.
struct PageCall {
    std::string body;
    Variant arguments;
};
PageCall page_call_for(OutgoingQueue& texts);
PageCall page_call_for(std::vector<std::string> texts);

// `text` as a GVariant string, without copying it when it is valid UTF-8. A GVariant string must be
// valid UTF-8 without NUL: the bridge writes JSON with invalid bytes replaced, but a text that is
// not valid anyway gets U+FFFD in place of each bad byte or NUL rather than an assertion.
Variant string_argument(std::string text);

// `text` with U+FFFD in place of each byte that is not part of valid UTF-8, and of each NUL.
void make_valid_utf8(std::string& text);

}
