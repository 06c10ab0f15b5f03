#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::pty {

// True when the text holds a C0 control character, DEL or a C1 control character (U+0080 to
// U+009F). Such a path must never be typed into a shell: its line editor acts on them.
bool holds_control_character(std::string_view text);

// How a change-folder line spells the path. A line editor in a locale that is not UTF-8 turns
// the bytes of accented letters into Escape and a key, so shells that know $'…' get the line in
// plain ASCII, every other byte written as \NNN; other shells get the bytes as they are.
enum class CdQuoting { plain, ansi_c };

// The quoting the shell program at `program` understands (bash, zsh, ksh and mksh know $'…').
CdQuoting cd_quoting_for(std::string_view program);

// The quoting of the program that the process `pid` runs now; plain when it cannot be told.
CdQuoting cd_quoting_of_process(std::uint32_t pid);

// The line that moves an idle shell to `path`: " cd -- '…'" (or " cd -- $'…'") and a carriage
// return. None for a path with a control character, which is never typed.
std::optional<std::string> cd_command(std::string_view path, CdQuoting quoting = CdQuoting::plain);

}
