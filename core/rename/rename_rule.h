#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace korvel::rename {

// Which part of an item's name a rule works on.
enum class RenameScope : std::uint8_t {
    Whole,
    Name,
    Extension,
};

enum class LetterCase : std::uint8_t {
    Lower,
    Upper,
    Title,
    Sentence,
};

enum class AddPosition : std::uint8_t {
    Start,
    End,
};

// Replaces `find` by `replace`: literal text, or a regular expression with a template.
struct Replace {
    std::string find;
    std::string replace;
    bool regex { false };
    bool case_sensitive { false };
    RenameScope scope { RenameScope::Whole };

    bool operator==(Replace const&) const = default;
};

struct Add {
    std::string text;
    AddPosition at { AddPosition::Start };

    bool operator==(Add const&) const = default;
};

// A new stem from a pattern with "{name}", "{n}", "{date}" and "{parent}".
struct Format {
    std::string pattern;
    std::int64_t start { 1 };
    std::int64_t step { 1 };
    std::uint64_t digits { 0 };

    bool operator==(Format const&) const = default;
};

struct Case {
    LetterCase letter_case { LetterCase::Lower };
    RenameScope scope { RenameScope::Whole };

    bool operator==(Case const&) const = default;
};

// The rule of a batch rename, applied to every item of the batch.
using RenameRule = std::variant<Replace, Add, Format, Case>;

}
