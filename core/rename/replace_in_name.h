#pragma once

#include "core/rename/pattern.h"
#include "core/rename/rename_rule.h"

#include <string>
#include <string_view>

namespace korvel::rename {

// The text with every match of the rule's `find` replaced, left to right without overlapping.
// Without a pattern `find` is compared exactly and `replace` inserted as it is; with one, `replace`
// is a template in regex mode and literal text otherwise.
std::string replace_in_name(std::string_view text, Replace const& rule, Pattern const* pattern);

}
