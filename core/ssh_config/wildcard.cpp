/*
 * Matches a whole text against a wildcard pattern by decoding both to code points and walking them
 * together, so "?" takes one character however many bytes it has. A mismatch goes back to the
 * latest "*" only, without recursion.
 */
#include "core/ssh_config/ssh_config.h"

#include "core/util/utf8.h"

namespace korvel::ssh_config {

namespace {

// Ill-formed bytes become U+FFFD, so every text reads as a sequence of characters.
std::u32string code_points(std::string_view text)
{
    std::u32string points;
    std::size_t position = 0;
    while (position < text.size()) {
        auto step = decode_utf8_step(text, position);
        points.push_back(step.kind == Utf8Step::Kind::Valid ? step.code_point : U'\uFFFD');
        position += step.length;
    }
    return points;
}

}

bool wildcard_match(std::string_view pattern_text, std::string_view subject_text)
{
    auto pattern = code_points(pattern_text);
    auto text = code_points(subject_text);
    std::size_t p = 0;
    std::size_t t = 0;
    std::optional<std::size_t> star;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || (pattern[p] != U'*' && pattern[p] == text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            star_text = t;
        } else if (star) {
            // Let the last "*" cover one more character and retry after it.
            p = *star + 1;
            // For "a*b" against "abcb" the first "b" is taken, the "c" fails, and the retries from
            // 2 and 3 end on the last "b".
            t = ++star_text;
        } else {
            return false;
        }
    }
    // The text is used up here, so only "*", which can cover nothing, may remain.
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

}
