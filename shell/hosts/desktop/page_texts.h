#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace korvel::shell {

// The texts for a page as the message that the program's web process extension reads: one sealed
// memfd holding them in order, and their lengths. `texts` must be valid UTF-8 (make_valid_utf8).
// A floating message, or nothing when the memory cannot be made; the texts then go another way.
WebKitUserMessage* page_texts_message(std::vector<std::string> const& texts);

}
