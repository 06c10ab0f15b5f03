/*
 * Turns a replace rule into a compiled RE2 expression and answers questions about its capture
 * groups. Regex rules first pass through rewrite_named_groups, which walks the pattern once and
 * lets copy_escape and copy_class carry over the stretches where "(?<" is literal text. Plain text
 * is quoted instead, and RE2 has the last word on whether the result is valid.
 */
#include "core/rename/pattern.h"

#include <re2/re2.h>

namespace korvel::rename {

namespace {

// `position` must not exceed text.size(), or substr throws. A prefix that would run past the end
// compares unequal.
bool starts_with_at(std::string_view text, std::size_t position, std::string_view prefix)
{
    return text.substr(position, prefix.size()) == prefix;
}

// Copies the character class that starts at `position` (at its "[") and answers the position
// after its closing "]". A "]" right after "[" or "[^" is a member, and "[:alpha:]" is one item.
std::size_t copy_class(std::string_view pattern, std::size_t position, std::string& out)
{
    auto begin = position++;
    if (position < pattern.size() && pattern[position] == '^')
        ++position;
    if (position < pattern.size() && pattern[position] == ']')
        ++position;
    while (position < pattern.size() && pattern[position] != ']') {
        if (pattern[position] == '\\') {
            // An escaped "]" does not close the class. A backslash at the very end steps past the
            // pattern, which the clamp after the loop corrects.
            position += 2;
            continue;
        }
        if (starts_with_at(pattern, position, "[:")) {
            auto end = pattern.find(":]", position + 2);
            // Without a closing ":]" the "[" counts as an ordinary member.
            if (end != std::string_view::npos) {
                position = end + 2;
                continue;
            }
        }
        ++position;
    }
    // An unclosed class is copied up to the end of the pattern, so RE2 sees it and reports it.
    position = std::min(position + 1, pattern.size());
    out.append(pattern.substr(begin, position - begin));
    return position;
}

// Copies an escape at `position` (its "\") and answers the position after it.
std::size_t copy_escape(std::string_view pattern, std::size_t position, std::string& out)
{
    if (starts_with_at(pattern, position, "\\Q")) {
        // Everything up to "\E" is literal, so it is copied whole; without "\E" the quote runs to
        // the end of the pattern.
        auto end = pattern.find("\\E", position + 2);
        end = end == std::string_view::npos ? pattern.size() : end + 2;
        out.append(pattern.substr(position, end - position));
        return end;
    }
    // A lone backslash at the end is copied as one character.
    auto length = std::min<std::size_t>(2, pattern.size() - position);
    out.append(pattern.substr(position, length));
    return position + length;
}

bool is_named_group_start(std::string_view pattern, std::size_t position)
{
    if (!starts_with_at(pattern, position, "(?<"))
        return false;
    // "(?<=" and "(?<!" are look-behinds; the engine refuses them with its own message.
    auto next = position + 3;
    return next >= pattern.size() || (pattern[next] != '=' && pattern[next] != '!');
}

}

// "(?<year>\d+)" becomes "(?P<year>\d+)", while "[(?<]" and "\(?<" stay as they are.
std::string rewrite_named_groups(std::string_view pattern)
{
    std::string out;
    out.reserve(pattern.size() + 4);
    std::size_t position = 0;
    while (position < pattern.size()) {
        char c = pattern[position];
        if (c == '\\') {
            position = copy_escape(pattern, position, out);
        } else if (c == '[') {
            position = copy_class(pattern, position, out);
        } else if (is_named_group_start(pattern, position)) {
            out += "(?P<";
            position += 3;
        } else {
            out += c;
            ++position;
        }
    }
    return out;
}

Result<std::optional<Pattern>> Pattern::compile(Replace const& rule)
{
    // An empty optional is a success without a pattern, given for an empty search text or a plain
    // case-sensitive one; callers must tell it apart from an error.
    if (rule.find.empty() || (!rule.regex && rule.case_sensitive))
        return std::optional<Pattern> { };
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_case_sensitive(rule.case_sensitive);
    options.set_log_errors(false);
    // Quoting makes "a.b" match only a literal dot, so a plain search that ignores case can use
    // the same engine.
    auto source = rule.regex ? rewrite_named_groups(rule.find) : RE2::QuoteMeta(rule.find);
    auto regex = std::make_unique<RE2>(source, options);
    if (!regex->ok())
        return Error::other("The pattern isn\u2019t valid: " + regex->error());
    return std::optional<Pattern>(Pattern(std::move(regex)));
}

Pattern::Pattern(std::unique_ptr<re2::RE2> regex) : m_regex(std::move(regex)) { }
// Defined here, where RE2 is a complete type, as destroying the unique_ptr requires. A moved-from
// Pattern holds null and must not be asked for its groups.
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;
Pattern::~Pattern() = default;

int Pattern::group_count() const
{
    return m_regex->NumberOfCapturingGroups();
}

// The map belongs to the RE2 object, so the reference lasts only as long as that object.
std::map<std::string, int> const& Pattern::group_names() const
{
    return m_regex->NamedCapturingGroups();
}

}
