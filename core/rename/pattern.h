#pragma once

#include "core/error/result.h"
#include "core/rename/rename_rule.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace korvel::rename {

// The compiled regular expression of a Replace rule, built once per batch and shared by its items.
class Pattern {
public:
    // None when the rule needs no pattern: an empty `find`, or plain text compared with case.
    // Fails with Other "The pattern isn’t valid: {}" and the engine's description when the
    // expression is rejected.
    static Result<std::optional<Pattern>> compile(Replace const& rule);

    Pattern(Pattern&&) noexcept;
    Pattern& operator=(Pattern&&) noexcept;
    ~Pattern();

    re2::RE2 const& regex() const { return *m_regex; }
    int group_count() const;
    std::map<std::string, int> const& group_names() const;

private:
    explicit Pattern(std::unique_ptr<re2::RE2> regex);
    std::unique_ptr<re2::RE2> m_regex;
};

// The expression with every "(?<name>" written as "(?P<name>", the only form this engine reads.
// Escapes, "\Q…\E" and character classes are left as they are.
std::string rewrite_named_groups(std::string_view pattern);

}
