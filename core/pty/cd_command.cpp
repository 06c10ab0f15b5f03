#include "core/pty/cd_command.h"

#include <cassert>

namespace korvel::pty {

bool holds_control_character(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

std::string cd_command(std::string_view path)
{
    assert(!holds_control_character(path) && "a change-folder line with a control character");
    // The leading blank keeps the line out of shells' history when they ignore spaced lines.
    std::string line = " cd -- '";
    for (char c : path) {
        if (c == '\'')
            line += "'\\''";
        else
            line += c;
    }
    line += "'\r";
    return line;
}

}
