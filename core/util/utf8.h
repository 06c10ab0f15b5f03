#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel {

// One step of UTF-8 decoding at a position.
struct Utf8Step {
    enum class Kind {
        Valid,      // `length` bytes form one well-formed character `code_point`.
        IllFormed,  // `length` bytes are one maximal ill-formed subsequence.
        Incomplete, // The text ends inside a character that could still be completed.
    };
    Kind kind;
    std::size_t length;
    char32_t code_point;
};

// Decodes the character at `position` (which must be inside `bytes`). A maximal ill-formed
// subsequence is the longest prefix of a well-formed sequence, or one byte when none begins there.
Utf8Step decode_utf8_step(std::string_view bytes, std::size_t position);

bool is_valid_utf8(std::string_view bytes);

// The text with one U+FFFD for each maximal ill-formed subsequence.
std::string lossy_utf8(std::string_view bytes);
// The same of bytes the caller gives up: a valid text, as most are, is kept rather than copied.
std::string into_utf8(std::string bytes);

void append_utf8(std::string& out, char32_t code_point);

}
