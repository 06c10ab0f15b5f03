#include "core/rename/change_case.h"

#include "core/util/utf8.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace korvel::rename {

namespace {

enum class Mapping : bool { Lower, Upper };

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Letters A to Z and a to z only; every other ASCII character maps to itself.
std::string map_ascii(std::string_view text, Mapping mapping)
{
    std::string out(text);
    for (auto& c : out) {
        if (mapping == Mapping::Lower && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (mapping == Mapping::Upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string map_whole(std::string_view text, Mapping mapping)
{
    // Most names are ASCII, and the preview lower-cases every name of a batch.
    if (is_ascii(text))
        return map_ascii(text, mapping);
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale: the same result whatever the user's language (no Turkish dotless i).
    if (mapping == Mapping::Lower)
        unicode.toLower(icu::Locale::getRoot());
    else
        unicode.toUpper(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// One character's full mapping, seen alone so that no context rule applies.
void append_mapped(std::string& out, char32_t code_point, Mapping mapping)
{
    if (code_point < 0x80) {
        auto c = static_cast<char>(code_point);
        if (mapping == Mapping::Upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (mapping == Mapping::Lower && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        out += c;
        return;
    }
    UChar source[2];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(code_point));
    // A full mapping is at most three characters (U+0390 upper-cases to three).
    UChar mapped[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = mapping == Mapping::Lower
        ? u_strToLower(mapped, 8, source, source_length, "", &status)
        : u_strToUpper(mapped, 8, source, source_length, "", &status);
    if (U_FAILURE(status)) {
        append_utf8(out, code_point);
        return;
    }
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(mapped, i, length, c);
        append_utf8(out, static_cast<char32_t>(c));
    }
}

bool is_alphabetic(char32_t code_point)
{
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t code_point)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(code_point)) & U_GC_N_MASK) != 0;
}

template<typename Visit>
void for_each_code_point(std::string_view text, Visit visit)
{
    for (std::size_t position = 0; position < text.size();) {
        auto step = decode_utf8_step(text, position);
        visit(step.code_point);
        position += step.length;
    }
}

// An apostrophe inside a word keeps the word going ("o'neil"); one after a space starts nothing
// ("rock 'n' roll").
std::string title_case(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool in_word = false;
    for_each_code_point(text, [&](char32_t c) {
        append_mapped(out, c, in_word ? Mapping::Lower : Mapping::Upper);
        in_word = is_alphabetic(c) || is_numeric(c) || (c == U'\'' && in_word);
    });
    return out;
}

std::string sentence_case(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool capitalised = false;
    for_each_code_point(text, [&](char32_t c) {
        bool first_letter = !capitalised && is_alphabetic(c);
        capitalised = capitalised || first_letter;
        append_mapped(out, c, first_letter ? Mapping::Upper : Mapping::Lower);
    });
    return out;
}

}

std::string change_case(LetterCase letter_case, std::string_view text)
{
    switch (letter_case) {
    case LetterCase::Lower:
        return map_whole(text, Mapping::Lower);
    case LetterCase::Upper:
        return map_whole(text, Mapping::Upper);
    case LetterCase::Title:
        return title_case(text);
    case LetterCase::Sentence:
        return sentence_case(text);
    }
    return std::string(text);
}

bool same_but_for_case(std::string_view a, std::string_view b)
{
    return change_case(LetterCase::Lower, lossy_utf8(a)) == change_case(LetterCase::Lower, lossy_utf8(b));
}

}
