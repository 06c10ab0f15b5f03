/*
 * Lowers keywords, patterns and hosts for comparison, and compares option values with fixed ASCII
 * words.
 */
#include "core/ssh_config/lower_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace korvel::ssh_config {

std::string lower_case(std::string_view text)
{
    bool ascii_only = true;
    for (char c : text)
        ascii_only = ascii_only && static_cast<unsigned char>(c) < 0x80;
    // Plain ASCII skips the conversion to UTF-16 and back; the root locale would give the same
    // letters.
    if (ascii_only) {
        std::string lowered(text);
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return lowered;
    }
    // The result may differ from the input in byte length, and ICU puts U+FFFD in place of
    // malformed UTF-8.
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

// Only `text` is folded, so `lower` must already be lower-case: `YES` equals `yes`, but `yes` does
// not equal `YES`.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

}
