#include "core/sort/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace korvel;

TEST(NaturalOrder, ReadsNumbersByValueAndLettersWithoutCase)
{
    // Each row: first < second.
    struct Case {
        char const* first;
        char const* second;
    };
    Case const cases[] = {
        { "file2", "file10" },
        { "file02", "file2" }, // Equal by the walk; the raw bytes decide.
        { "Apple", "apple" },
        { "a", "B" },
        { "a", "a1" },
        { "a1", "ab" },
        { "", "a" },
        { "x9", "x10" },
        { "x10", "x010a" },
        { "0", "000" }, // Equal by the walk; the shorter text first.
        { "0", "00a" },
        { "v1.9", "v1.10" },
        { "9", "a" }, // Digits before letters.
        { "-", "0" }, // Characters are compared as they are: "-" is below the digits, "_" above.
        { "9", "_" },
        { "12345678901234567890123456789", "123456789012345678901234567890" },
        { "99999999999999999999999999999", "100000000000000000000000000000" },
        { "F", "é" }, // é is lower-cased to itself and compares by scalar value, after f.
        { "STRASSE", "straße" }, // ß lower-cases to itself, after s.
        { "Éa", "éb" },
        { "a\xEF\xBF\xBD", "a\xff" }, // An ill-formed byte reads as U+FFFD; the bytes then decide.
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " < " + c.second);
        EXPECT_EQ(natural_cmp(c.first, c.second), std::strong_ordering::less);
        EXPECT_EQ(natural_cmp(c.second, c.first), std::strong_ordering::greater);
    }
}

TEST(NaturalOrder, EqualOnlyForIdenticalTexts)
{
    for (char const* text : { "", "a", "file10.txt", "ÄÖÜ", "007" })
        EXPECT_EQ(natural_cmp(text, text), std::strong_ordering::equal) << text;
    EXPECT_NE(natural_cmp("ÄB", "äb"), std::strong_ordering::equal);
    EXPECT_NE(natural_cmp("a01", "a1"), std::strong_ordering::equal);
}

namespace {

// Random names from a small alphabet that makes ties, digit runs, leading zeros and case pairs likely.
std::string random_name(std::mt19937& random)
{
    static constexpr char const* pieces[] = { "a", "A", "b", "B", "0", "1", "2", "9", "00", "10", ".", " ",
        "é", "É", "ß", "İ", "\xff", "Σ", "σ", "ς", "_" };
    std::uniform_int_distribution<std::size_t> length(0, 6);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::string name;
    for (auto count = length(random); count > 0; --count)
        name += pieces[piece(random)];
    return name;
}

}

TEST(NaturalOrder, IsATotalOrderOnRandomNames)
{
    std::mt19937 random(20261219);
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back(random_name(random));

    for (auto const& a : names) {
        for (auto const& b : names) {
            auto forward = natural_cmp(a, b);
            ASSERT_EQ(forward, 0 <=> natural_cmp(b, a)) << a << " / " << b;
            ASSERT_EQ(forward == 0, a == b) << a << " / " << b;
        }
    }
    // Transitivity, checked on a sample of triples: a <= b and b <= c give a <= c.
    std::uniform_int_distribution<std::size_t> pick(0, names.size() - 1);
    for (int i = 0; i < 200'000; ++i) {
        auto const& a = names[pick(random)];
        auto const& b = names[pick(random)];
        auto const& c = names[pick(random)];
        if (natural_cmp(a, b) <= 0 && natural_cmp(b, c) <= 0) {
            ASSERT_TRUE(natural_cmp(a, c) <= 0) << a << " / " << b << " / " << c;
        }
    }
    // Sorting with it must give a sequence that is ordered pairwise everywhere.
    std::sort(names.begin(), names.end(), [](auto const& x, auto const& y) { return natural_cmp(x, y) < 0; });
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = i + 1; j < names.size(); ++j)
            ASSERT_TRUE(natural_cmp(names[i], names[j]) <= 0) << names[i] << " / " << names[j];
    }
}

namespace {

// The order two keys give, with the texts' raw bytes as the last tie-break: what a sort that
// compares keys answers.
std::optional<std::strong_ordering> key_order(std::string const& a, std::string const& b)
{
    std::string a_key;
    std::string b_key;
    if (!append_natural_key(a_key, a) || !append_natural_key(b_key, b))
        return std::nullopt;
    auto order = a_key.compare(b_key) <=> 0;
    return order != 0 ? order : a.compare(b) <=> 0;
}

}

TEST(NaturalKey, OrdersLikeNaturalCmp)
{
    std::string const awkward[] = { "", "0", "00", "000", "007", "7", "07a", "a", "A", "a1", "a01", "a001b", "ab",
        "x9", "x10", "x010a", "file2", "file10", "file02", "-", "/", "9", ":", "_", "~", "\x7f",
        "12345678901234567890123456789", "123456789012345678901234567890", "099999999999999999999999999999",
        "é", "É", "e\xCC\x81", "ß", "ss", "STRASSE", "straße", "K", "k", "\xE2\x84\xAA" /* Kelvin sign */,
        "Σ", "σ", "ς", "\xC8\xBA" /* lower-cases to a character of three bytes */, "\xE2\xB1\xA5",
        "\xff", "a\xff", "a\xEF\xBF\xBD", "\xC3", "\xE2\x82", "\xF0\x9F\x98\x80", "\xED\xA0\x80", std::string("a\0b", 3),
        std::string(200, '9'), std::string(200, '0') + "1", "1" + std::string(130, '0'), std::string(3000, '5') };
    std::mt19937 random(20261219);
    std::vector<std::string> names(std::begin(awkward), std::end(awkward));
    for (int i = 0; i < 400; ++i)
        names.push_back(random_name(random));
    for (auto const& a : names) {
        for (auto const& b : names) {
            auto by_key = key_order(a, b);
            if (!by_key)
                continue;
            ASSERT_EQ(*by_key, natural_cmp(a, b)) << a << " / " << b;
        }
    }
}

TEST(NaturalKey, TextsWithoutAKey)
{
    std::string key;
    EXPECT_TRUE(append_natural_key(key, "plain 12 ß é \xff"));
    for (auto const& text : { std::string("\xC4\xB0"), std::string("a\xC4\xB0z"), std::string(65'536, '7') }) {
        SCOPED_TRACE(text.substr(0, 8));
        key.clear();
        EXPECT_FALSE(append_natural_key(key, text));
    }
    key.clear();
    EXPECT_TRUE(append_natural_key(key, std::string(65'535, '7')));
}
