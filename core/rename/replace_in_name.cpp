#include "core/rename/replace_in_name.h"

#include "core/rename/replacement_template.h"
#include "core/util/utf8.h"

#include <re2/re2.h>

#include <vector>

namespace korvel::rename {

namespace {

std::string replace_text(std::string_view text, std::string_view find, std::string_view replace)
{
    std::string out;
    std::size_t position = 0;
    while (true) {
        auto found = text.find(find, position);
        if (found == std::string_view::npos)
            break;
        out.append(text.substr(position, found - position));
        out.append(replace);
        position = found + find.size();
    }
    out.append(text.substr(position));
    return out;
}

std::size_t code_point_length(std::string_view text, std::size_t position)
{
    return decode_utf8_step(text, position).length;
}

// Driven by hand rather than by RE2::GlobalReplace, whose template syntax ("\1") is not ours. An
// empty match right where the previous match ended is skipped, and the search then moves on by
// one whole character, never into the middle of one.
std::string replace_matches(std::string_view text, Replace const& rule, Pattern const& pattern)
{
    auto const& regex = pattern.regex();
    auto group_count = static_cast<std::size_t>(pattern.group_count()) + 1;
    std::vector<re2::StringPiece> matches(group_count);
    std::vector<std::optional<std::string_view>> groups(group_count);
    MatchGroups match_groups { groups, pattern.group_names() };
    bool use_template = rule.regex && rule.replace.find('$') != std::string::npos;
    // Asking for no groups lets the engine answer from its faster automaton.
    auto wanted = static_cast<int>(use_template ? group_count : 1);

    re2::StringPiece subject(text.data(), text.size());
    std::string out;
    std::size_t position = 0;
    std::optional<std::size_t> last_end;
    while (position <= text.size()) {
        if (!regex.Match(subject, position, text.size(), RE2::UNANCHORED, matches.data(), wanted))
            break;
        auto begin = static_cast<std::size_t>(matches[0].data() - text.data());
        auto end = begin + matches[0].size();
        if (begin == end && last_end == begin) {
            if (position == text.size())
                break;
            auto step = code_point_length(text, position);
            out.append(text.substr(position, step));
            position += step;
            continue;
        }
        out.append(text.substr(position, begin - position));
        if (use_template) {
            for (std::size_t i = 0; i < group_count; ++i) {
                if (matches[i].data() == nullptr)
                    groups[i].reset();
                else
                    groups[i] = std::string_view(matches[i].data(), matches[i].size());
            }
            expand_replacement(out, rule.replace, match_groups);
        } else {
            out.append(rule.replace);
        }
        position = end;
        last_end = end;
    }
    if (position < text.size())
        out.append(text.substr(position));
    return out;
}

}

std::string replace_in_name(std::string_view text, Replace const& rule, Pattern const* pattern)
{
    if (rule.find.empty())
        return std::string(text);
    if (pattern == nullptr)
        return replace_text(text, rule.find, rule.replace);
    // "\C" matches a single byte and can split a character; a name stays valid UTF-8.
    return lossy_utf8(replace_matches(text, rule, *pattern));
}

}
