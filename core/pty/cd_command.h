#pragma once

#include <string>
#include <string_view>

namespace korvel::pty {

// True when the text holds a C0 control character, DEL or a C1 control character (U+0080 to
// U+009F). Such a path must never be typed into a shell: its line editor acts on them.
bool holds_control_character(std::string_view text);

// The line that moves an idle shell to `path`: " cd -- '…'" and a carriage return, with every
// apostrophe written as '\''. Only for paths without control characters.
std::string cd_command(std::string_view path);

}
