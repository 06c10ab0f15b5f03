#pragma once

#include "core/rename/rename_rule.h"

#include <string>
#include <string_view>

namespace korvel::rename {

// The text in the new letter case. "lower" and "upper" map the whole text (a final capital sigma
// becomes "ς", "ß" becomes "SS"); "title" upper-cases the first character of every word and
// lower-cases the rest; "sentence" upper-cases only the first letter. The last two map each
// character by itself. `text` must be valid UTF-8.
std::string change_case(LetterCase letter_case, std::string_view text);

// Whether two names differ at most in letter case (lower-cased as "lower" does, ill-formed
// UTF-8 shown with U+FFFD): on a volume that ignores case they may name one item.
bool same_but_for_case(std::string_view a, std::string_view b);

}
