#pragma once

#include <string_view>

namespace korvel {

// The Unicode White_Space property: tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t code_point);

// `text` without the White_Space characters at both ends. Ill-formed bytes are never trimmed.
std::string_view trim_white_space(std::string_view text);

}
