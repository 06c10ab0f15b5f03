/*
 * Runs change_case over a table of texts and compares the whole result, one row per rule. Lower
 * and Upper rows cover mappings that change a text's length or depend on a letter's place in its
 * word. Title and Sentence rows fix what starts a new word and what becomes of the letters after
 * it.
 */
#include "core/rename/change_case.h"

#include <gtest/gtest.h>

using namespace korvel::rename;

TEST(ChangeCase, Table)
{
    struct Row {
        char const* label;
        LetterCase letter_case;
        char const* text;
        // Can be longer than the text: "ß" becomes "SS" under Title as well as Upper, so "ßa"
        // gives "SSa".
        char const* expected;
    };
    Row const rows[] = {
        { "final sigma", LetterCase::Lower, "ΟΔΟΣ", "οδος" },
        { "final sigma per word", LetterCase::Lower, "ΟΔΟΣ ΟΔΟΣ", "οδος οδος" },
        { "a dot is no word end", LetterCase::Lower, "ΟΔΟΣ.TXT", "οδοσ.txt" },
        { "sharp s grows", LetterCase::Upper, "straße", "STRASSE" },
        { "dotted capital I", LetterCase::Lower, "İ", "i\u0307" },
        { "digraph upper, not title", LetterCase::Title, "ǆungla", "Ǆungla" },
        { "apostrophe inside a word", LetterCase::Title, "o'neil", "O'neil" },
        { "contraction", LetterCase::Title, "don't STOP", "Don't Stop" },
        { "apostrophe after a space", LetterCase::Title, "rock 'n' roll", "Rock 'N' Roll" },
        { "typographic apostrophe ends a word", LetterCase::Title, "o\u2019neil", "O\u2019Neil" },
        { "punctuation ends a word", LetterCase::Title, "hello-world_x.y", "Hello-World_X.Y" },
        { "digit continues a word", LetterCase::Title, "2nd place", "2nd Place" },
        { "title sigma is mapped alone", LetterCase::Title, "ΟΔΟΣ", "Οδοσ" },
        { "title grows", LetterCase::Title, "ßa", "SSa" },
        { "only the first letter", LetterCase::Sentence, "HELLO WORLD. GOOD DAY", "Hello world. good day" },
        { "digits are not letters", LetterCase::Sentence, "2024 REPORT", "2024 Report" },
        { "empty", LetterCase::Sentence, "", "" },
    };
    for (auto const& row : rows) {
        // The rows share one EXPECT_EQ, so the label is what tells in a failure which rule broke.
        SCOPED_TRACE(row.label);
        EXPECT_EQ(change_case(row.letter_case, row.text), row.expected);
    }
}
