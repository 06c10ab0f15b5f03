#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::shell {

// A glob pattern matched against a whole label or address: "*" any run of bytes, "?" one byte,
// "[abc]", "[a-z]" and "[!a]" one byte of a set; every other byte stands for itself. Compiled once.
class GlobPattern {
public:
    // Nothing when a "[" set is never closed.
    static std::optional<GlobPattern> compile(std::string_view text);

    bool matches(std::string_view subject) const;
    std::string const& text() const { return m_text; }

private:
    enum class Kind { Literal, AnyOne, AnyRun, Set };
    struct Token {
        Kind kind;
        std::string bytes; // The literal, or the set's members as inclusive byte ranges in pairs.
        bool negated { false };
    };

    GlobPattern() = default;
    bool matches_from(std::size_t token, std::string_view subject) const;
    static bool in_set(Token const& token, unsigned char byte);

    std::string m_text;
    std::vector<Token> m_tokens;
};

}
