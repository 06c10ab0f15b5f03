/*
 * Builds the line typed into a shell to change its folder. A pid leads through /proc to the path
 * of its executable, the last component of that path to a quoting, and the quoting to one of two
 * spellings. Control characters are refused before either spelling starts, so neither loop has to
 * handle them.
 */
#include "core/pty/cd_command.h"

#include <unistd.h>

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

CdQuoting cd_quoting_for(std::string_view program)
{
    auto slash = program.rfind('/');
    auto name = slash == std::string_view::npos ? program : program.substr(slash + 1);
    for (std::string_view known : { "bash", "zsh", "ksh", "ksh93", "mksh" }) {
        if (name == known)
            return CdQuoting::ansi_c;
    }
    return CdQuoting::plain;
}

CdQuoting cd_quoting_of_process(std::uint32_t pid)
{
    auto link = "/proc/" + std::to_string(pid) + "/exe";
    char target[4096];
    auto length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0)
        return CdQuoting::plain;
    return cd_quoting_for(std::string_view(target, static_cast<std::size_t>(length)));
}

std::optional<std::string> cd_command(std::string_view path, CdQuoting quoting)
{
    if (holds_control_character(path))
        return std::nullopt;
    // The leading blank keeps the line out of shells' history when they ignore spaced lines.
    if (quoting == CdQuoting::plain) {
        std::string line = " cd -- '";
        for (char c : path) {
            // Nothing can be escaped inside plain single quotes, so the string is closed, an
            // escaped quote added and a new string opened: it's becomes 'it'\''s'.
            if (c == '\'')
                line += "'\\''";
            else
                line += c;
        }
        line += "'\r";
        return line;
    }
    static constexpr char digits[] = "01234567";
    std::string line = " cd -- $'";
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            line += '\\';
            line += c;
        } else if (byte >= 0x80) {
            // The octal digits carry the byte's top 2, middle 3 and low 3 bits: 0xC3 is 11 000
            // 011, written \303. With three digits always written, a digit that follows in the
            // path cannot join the escape.
            line += '\\';
            line += digits[byte >> 6];
            line += digits[(byte >> 3) & 7];
            line += digits[byte & 7];
        } else {
            line += c;
        }
    }
    line += "'\r";
    return line;
}

}
