/*
 * Compiles glob patterns into tokens and matches whole subjects against them. compile reads the
 * text from left to right and leaves brackets to parse_set; matching consumes the subject from the
 * front and recurses only where a star has tokens after it. All work is on bytes, so "?" takes one
 * byte of a multibyte character, and a star also crosses slashes.
 */
#include "shell/bridge/glob.h"

namespace korvel::shell {

namespace {

// Parses the set that starts after "[" at `at`; answers the index after "]" or npos when unclosed.
std::size_t parse_set(std::string_view text, std::size_t at, std::string& ranges, bool& negated)
{
    negated = at < text.size() && text[at] == '!';
    if (negated)
        ++at;
    // A "]" in first place is a member of the set, so "[]a]" holds "]" and "a".
    bool first = true;
    while (at < text.size()) {
        char c = text[at];
        if (c == ']' && !first)
            return at + 1;
        first = false;
        // A "-" just before the closing "]" is no range: "[a-]" holds "a" and "-".
        if (at + 2 < text.size() && text[at + 1] == '-' && text[at + 2] != ']') {
            ranges.push_back(c);
            ranges.push_back(text[at + 2]);
            at += 3;
            continue;
        }
        // A single byte becomes a range onto itself, so that in_set can read pairs: "[a-cx]" is
        // stored as "acxx".
        ranges.push_back(c);
        ranges.push_back(c);
        ++at;
    }
    return std::string_view::npos;
}

}

std::optional<GlobPattern> GlobPattern::compile(std::string_view text)
{
    GlobPattern pattern;
    pattern.m_text = std::string(text);
    for (std::size_t at = 0; at < text.size();) {
        char c = text[at];
        if (c == '*') {
            // Runs of "*" mean the same as one.
            if (pattern.m_tokens.empty() || pattern.m_tokens.back().kind != Kind::AnyRun)
                pattern.m_tokens.push_back({ Kind::AnyRun, {} });
            ++at;
            continue;
        }
        if (c == '?') {
            pattern.m_tokens.push_back({ Kind::AnyOne, {} });
            ++at;
            continue;
        }
        if (c == '[') {
            Token token { Kind::Set, {} };
            auto next = parse_set(text, at + 1, token.bytes, token.negated);
            if (next == std::string_view::npos)
                return std::nullopt;
            pattern.m_tokens.push_back(std::move(token));
            at = next;
            continue;
        }
        // Neighbouring plain characters share a token: "ab*c" gives "ab", a star and "c". There is
        // no escape character; "[*]" stands for a literal star.
        if (pattern.m_tokens.empty() || pattern.m_tokens.back().kind != Kind::Literal)
            pattern.m_tokens.push_back({ Kind::Literal, {} });
        pattern.m_tokens.back().bytes.push_back(c);
        ++at;
    }
    return pattern;
}

bool GlobPattern::matches(std::string_view subject) const
{
    return matches_from(0, subject);
}

bool GlobPattern::in_set(Token const& token, unsigned char byte)
{
    bool found = false;
    for (std::size_t i = 0; i + 1 < token.bytes.size(); i += 2) {
        auto low = static_cast<unsigned char>(token.bytes[i]);
        auto high = static_cast<unsigned char>(token.bytes[i + 1]);
        if (byte >= low && byte <= high) {
            found = true;
            break;
        }
    }
    // Turns the result round for a negated set. A reversed range such as "z-a" holds no byte.
    return found != token.negated;
}

bool GlobPattern::matches_from(std::size_t index, std::string_view subject) const
{
    for (; index < m_tokens.size(); ++index) {
        auto const& token = m_tokens[index];
        switch (token.kind) {
        case Kind::Literal:
            // substr stops at the subject's end, so a subject that is too short compares unequal
            // and remove_prefix cannot overrun.
            if (subject.substr(0, token.bytes.size()) != token.bytes)
                return false;
            subject.remove_prefix(token.bytes.size());
            break;
        case Kind::AnyOne:
            if (subject.empty())
                return false;
            subject.remove_prefix(1);
            break;
        case Kind::Set:
            if (subject.empty() || !in_set(token, static_cast<unsigned char>(subject.front())))
                return false;
            subject.remove_prefix(1);
            break;
        case Kind::AnyRun:
            if (index + 1 == m_tokens.size())
                return true;
            // The `<=` lets the star take everything as well as nothing. For "a*b" on "axb", skip
            // 0 leaves "xb" and fails, then skip 1 leaves "b" and matches.
            for (std::size_t skip = 0; skip <= subject.size(); ++skip) {
                if (matches_from(index + 1, subject.substr(skip)))
                    return true;
            }
            return false;
        }
    }
    return subject.empty();
}

}
