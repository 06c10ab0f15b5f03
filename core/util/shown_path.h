#pragma once

#include "core/error/result.h"

#include <string>

namespace korvel {

// Names that are not UTF-8 are shown with U+FFFD in place of their ill-formed bytes, so a location
// that comes back from the interface may hold U+FFFD where the item's name holds other bytes.
// Each component holding U+FFFD is matched against the names of its folder as they are shown:
// one match gives that name's real bytes; none keeps the text; two or more (a name that really
// holds U+FFFD beside one that only shows so) are refused, since either could be meant.
// A path without U+FFFD comes back as it is, so a caller that moves it in pays for no copy.
Result<std::string> real_path_of_shown(std::string path);

}
