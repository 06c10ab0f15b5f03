/*
 * Reads a listing answer in one pass, without building a JSON tree, and spreads the entries'
 * fields over one array each. Reader is a cursor: its methods check what stands at the current
 * position and move past it. listing_columns() reads the part before the entries, ColumnsReader
 * takes the entries with the same cursor, and listing_columns() then checks the tail. As they
 * share one position, the calls must follow the order of the text. The first mismatch ends the
 * whole read with nothing, so half-filled columns are never handed out.
 */
#include "shell/hosts/listing_columns.h"

#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace korvel::shell {

namespace {

// In the order of the page's own list of kinds: the table stores a kind as its place there.
constexpr std::array<std::string_view, 4> kind_texts = { "dir\"", "file\"", "package\"", "other\"" };
constexpr std::uint8_t hidden_bit = 1;
constexpr std::uint8_t symlink_bit = 2;
constexpr std::uint8_t readonly_bit = 4;
// What an entry takes of the text at the least, to size the columns once.
constexpr std::size_t least_entry_size = 150;

// Writes one code point as one to four bytes: the lead byte carries the length and the highest
// bits, each further byte six more bits. For example 0xE9 becomes C3 A9, and 0x20AC becomes E2 82
// AC. Surrogates must be combined before they get here, as escape() does.
void append_utf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Keeps only a view, so the text must outlive the reader. The position never passes the end of the
// text, which is why `m_text.size() - m_at` cannot wrap around. After a failed number or string
// the position may be left partway through it; callers give up then instead of trying something
// else.
class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    std::size_t at() const { return m_at; }
    bool done() const { return m_at == m_text.size(); }
    bool next_is(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }

    // On a mismatch the position stays where it was, so callers can try one literal after another,
    // as time(), boolean() and ColumnsReader::kind() do.
    bool literal(std::string_view expected)
    {
        if (m_text.size() - m_at < expected.size() || std::memcmp(m_text.data() + m_at, expected.data(), expected.size()) != 0)
            return false;
        m_at += expected.size();
        return true;
    }

    // The same for a key or a word written in the code, whose length the compiler then knows.
    template<std::size_t N>
    bool literal(char const (&expected)[N])
    {
        // N counts the closing NUL of the literal, which the text does not have.
        constexpr auto size = N - 1;
        if (m_text.size() - m_at < size || std::memcmp(m_text.data() + m_at, expected, size) != 0)
            return false;
        m_at += size;
        return true;
    }

    // An integer as the back end writes one: digits, no sign, no leading zero, no fraction.
    bool whole_number(std::uint64_t& value)
    {
        auto start = m_at;
        value = 0;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
            ++m_at;
        // Nineteen digits cannot overflow; a twentieth is checked.
        auto digits = m_at - start;
        // "0" passes, while "", "007" and anything of 21 digits or more do not. The length limit
        // also means that the loop below has just one digit to check for overflow.
        if (digits == 0 || digits > 20 || (m_text[start] == '0' && digits > 1))
            return false;
        for (auto i = start; i < m_at; ++i) {
            auto digit = static_cast<std::uint64_t>(m_text[i] - '0');
            // With nineteen digits read, `value * 10 + digit` must not pass 18446744073709551615.
            // For a last digit of 5 the limit is 1844674407370955161, for a 6 it is
            // 1844674407370955160.
            if (i - start == 19 && value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                return false;
            value = value * 10 + digit;
        }
        // The digits of "12.5" or "1e3" would otherwise be taken for the whole numbers 12 and 1.
        return !(next_is('.') || next_is('e') || next_is('E'));
    }

    bool number(double& value)
    {
        std::uint64_t whole = 0;
        if (!whole_number(whole))
            return false;
        value = static_cast<double>(whole);
        return true;
    }

    // A time in milliseconds, or null (NaN).
    bool time(double& value)
    {
        if (literal("null")) {
            value = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        bool negative = literal("-");
        if (!number(value))
            return false;
        if (negative)
            value = -value;
        return true;
    }

    bool boolean(bool& value)
    {
        if (literal("true"))
            value = true;
        else if (literal("false"))
            value = false;
        else
            return false;
        return true;
    }

    // A string appended to `out` in UTF-8, with the UTF-16 code units it takes added to `units`.
    // A NUL or a lone surrogate is left to the page: the names' text separates names by NULs.
    bool string(std::string& out, std::size_t& units)
    {
        // The text is appended, not assigned: names rely on that to grow one shared string, and a
        // caller that wants a single value clears `out` first. `units` is likewise added to and
        // never reset here.
        if (!literal("\""))
            return false;
        while (m_at < m_text.size()) {
            auto byte = static_cast<unsigned char>(m_text[m_at]);
            if (byte == '"') {
                ++m_at;
                return true;
            }
            if (byte < 0x20)
                return false;
            if (byte == '\\') {
                // escape() moves the position past the escape itself, so the loop starts over
                // without a step of its own.
                if (!escape(out, units))
                    return false;
                continue;
            }
            auto start = m_at;
            plain_ascii_words(units);
            // Goes on byte by byte where the quick skip stopped, until a quote, a backslash or a
            // control character. For "é" (C3 A9) only C3 counts, one unit; for a character of four
            // bytes the lead byte counts twice, which matches its surrogate pair in UTF-16.
            for (; m_at < m_text.size(); ++m_at) {
                byte = static_cast<unsigned char>(m_text[m_at]);
                if (byte == '"' || byte == '\\' || byte < 0x20)
                    break;
                // A lead byte starts a code unit, one of four bytes starts two.
                units += (byte & 0xC0) != 0x80;
                units += byte >= 0xF0;
            }
            // The run holds no escapes, so its bytes can be copied as they are, in one go.
            out.append(m_text.data() + start, m_at - start);
        }
        return false;
    }

private:
    // Skips eight bytes at a time while they are all ASCII with nothing to stop at: most of the
    // text is paths and names of that kind.
    void plain_ascii_words(std::size_t& units)
    {
        constexpr std::uint64_t ones = 0x0101010101010101;
        constexpr std::uint64_t highs = 0x8080808080808080;
        // Nonzero exactly when some byte of the word is zero. XOR with a word of eight equal
        // characters turns each match into a zero byte, so the same test finds quotes and
        // backslashes.
        auto has_zero_byte = [](std::uint64_t word) { return ((word - ones) & ~word & highs) != 0; };
        while (m_text.size() - m_at >= 8) {
            std::uint64_t word;
            // memcpy reads the eight bytes from any position; a cast pointer would need an aligned
            // one.
            std::memcpy(&word, m_text.data() + m_at, 8);
            // Bytes of 0x80 and over, quotes, backslashes and controls (a byte below 0x20 has
            // none of the bits 0x60 set).
            if ((word & highs) || has_zero_byte(word ^ (ones * '"')) || has_zero_byte(word ^ (ones * '\\'))
                || has_zero_byte(word & (ones * 0x60)))
                return;
            m_at += 8;
            units += 8;
        }
    }

    bool escape(std::string& out, std::size_t& units)
    {
        // Both the backslash and the character after it must be there before the position moves on
        // by two.
        if (m_at + 1 >= m_text.size())
            return false;
        char kind = m_text[m_at + 1];
        m_at += 2;
        units += 1;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            out.push_back(kind);
            return true;
        case 'b':
            out.push_back('\b');
            return true;
        case 'f':
            out.push_back('\f');
            return true;
        case 'n':
            out.push_back('\n');
            return true;
        case 'r':
            out.push_back('\r');
            return true;
        case 't':
            out.push_back('\t');
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        std::uint32_t code = 0;
        // A low surrogate may only come after a high one, so one found here stands alone and is
        // refused.
        if (!hex4(code) || code == 0 || (code >= 0xDC00 && code <= 0xDFFF))
            return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            units += 1;
        }
        append_utf8(out, code);
        return true;
    }

    bool hex4(std::uint32_t& code)
    {
        if (m_text.size() - m_at < 4)
            return false;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_at++];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
            // The four digits shift in from the left, so `code` must be zero on entry; both
            // callers see to that.
            code = code * 16 + digit;
        }
        return true;
    }

    std::string_view m_text;
    std::size_t m_at { 0 };
};

// Fills the columns entry by entry. Each entry adds one item to every column that has one per
// entry, so the same index finds all its fields. Reader and columns are held by reference and must
// outlive this object.
class ColumnsReader {
public:
    ColumnsReader(Reader& reader, std::string prefix, ListingColumns& columns)
        : m_reader(reader)
        , m_prefix(std::move(prefix))
        , m_columns(columns)
    {
    }

    bool entries()
    {
        // The leading NUL is why m_offset begins at 1. Names "a" and "bc" give "\0a\0bc\0" and
        // starts 1, 3 and 6; name i ends at starts[i + 1] - 1, which is why one more start follows
        // the last name.
        m_columns.names.push_back('\0');
        if (!m_reader.next_is(']')) {
            if (!entry())
                return false;
            while (m_reader.literal(","))
                if (!entry())
                    return false;
        }
        m_columns.starts.push_back(static_cast<std::uint32_t>(m_offset));
        // Offsets only grow, so if the last one fits 32 bits, the casts made for the earlier ones
        // lost nothing either.
        return m_offset <= std::numeric_limits<std::uint32_t>::max();
    }

private:
    bool entry()
    {
        auto& columns = m_columns;
        // The kind is stored further down, so its column still has the size it had before this
        // entry, which is this entry's index.
        auto index = static_cast<std::uint32_t>(columns.kind.size());
        if (!m_reader.literal("{\"name\":"))
            return false;
        auto name_at = columns.names.size();
        std::size_t units = 0;
        if (!m_reader.string(columns.names, units))
            return false;
        // Measured before the NUL is added, as the comparison with the path must not include it.
        auto name_size = columns.names.size() - name_at;
        columns.names.push_back('\0');
        columns.starts.push_back(static_cast<std::uint32_t>(m_offset));
        // This has to come before the path is read, because reading the path adds to the same
        // `units`.
        m_offset += units + 1;

        m_scratch.clear();
        if (!m_reader.literal(",\"path\":") || !m_reader.string(m_scratch, units))
            return false;
        // Compares the decoded bytes piece by piece, without building the joined path. In "/home/"
        // an entry "a" with path "/home/a" is the usual case and stores no path; any other path is
        // kept whole with the entry's index.
        bool joined = m_scratch.size() == m_prefix.size() + name_size && m_scratch.starts_with(m_prefix)
            && m_scratch.compare(m_prefix.size(), name_size, columns.names, name_at, name_size) == 0;
        if (!joined) {
            columns.odd_indices.push_back(index);
            columns.odd_paths.push_back(m_scratch);
        }

        if (!m_reader.literal(",\"kind\":\"") || !kind())
            return false;
        double size = 0;
        double modified = 0;
        double created = 0;
        bool hidden = false;
        bool symlink = false;
        bool readonly = false;
        if (!m_reader.literal(",\"size\":") || !m_reader.number(size) || !m_reader.literal(",\"modified\":")
            || !m_reader.time(modified) || !m_reader.literal(",\"created\":") || !m_reader.time(created)
            || !m_reader.literal(",\"hidden\":") || !m_reader.boolean(hidden) || !m_reader.literal(",\"symlink\":")
            || !m_reader.boolean(symlink) || !m_reader.literal(",\"readonly\":") || !m_reader.boolean(readonly))
            return false;
        columns.size.push_back(size);
        columns.modified.push_back(modified);
        columns.created.push_back(created);
        // The bits combine: hidden and read-only gives 1 | 4 = 5.
        columns.flags.push_back(static_cast<std::uint8_t>((hidden ? hidden_bit : 0) | (symlink ? symlink_bit : 0)
            | (readonly ? readonly_bit : 0)));

        m_scratch.clear();
        if (!m_reader.literal(",\"extension\":") || !m_reader.string(m_scratch, units) || !m_reader.literal("}"))
            return false;
        columns.extension.push_back(extension_index());
        return true;
    }

    bool kind()
    {
        // The closing quote is part of each text in the table, so a longer word that merely begins
        // like a kind does not match.
        for (std::size_t place = 0; place < kind_texts.size(); ++place) {
            if (m_reader.literal(kind_texts[place])) {
                m_columns.kind.push_back(static_cast<std::uint8_t>(place));
                return true;
            }
        }
        return false;
    }

    // Entries of one extension tend to come together: the last one is tried first.
    std::uint32_t extension_index()
    {
        if (m_last_extension && m_columns.extensions[*m_last_extension] == m_scratch)
            return *m_last_extension;
        // A new extension gets the current number of extensions as its place, which is where
        // push_back() then puts it. Extensions "txt", "txt", "png", "txt" give places 0, 0, 1, 0.
        auto [place, added] = m_extension_places.try_emplace(m_scratch, static_cast<std::uint32_t>(m_columns.extensions.size()));
        if (added)
            m_columns.extensions.push_back(m_scratch);
        m_last_extension = place->second;
        return place->second;
    }

    Reader& m_reader;
    std::string m_prefix;
    ListingColumns& m_columns;
    std::string m_scratch;
    std::size_t m_offset { 1 };
    std::unordered_map<std::string, std::uint32_t> m_extension_places;
    std::optional<std::uint32_t> m_last_extension;
};

void reserve(ListingColumns& columns, std::size_t text_size)
{
    // An estimate, not a limit: 1500 bytes of text reserve room for 11 entries, and the vectors
    // grow if more come.
    auto most = text_size / least_entry_size + 1;
    columns.starts.reserve(most + 1);
    columns.extension.reserve(most);
    columns.kind.reserve(most);
    columns.flags.reserve(most);
    columns.size.reserve(most);
    columns.modified.reserve(most);
    columns.created.reserve(most);
}

}

std::optional<ListingColumns> listing_columns(std::string_view answer)
{
    Reader reader(answer);
    std::uint64_t number = 0;
    // `number`, `units` and `scratch` only take in values that must be well formed but are not
    // used here; those values stay in the text copied to `rest`.
    std::size_t units = 0;
    std::string folder;
    std::string scratch;
    if (!reader.literal("{\"id\":") || !reader.whole_number(number) || !reader.literal(",\"ok\":{\"path\":")
        || !reader.string(folder, units) || !reader.literal(",\"parent\":"))
        return std::nullopt;
    if (!reader.literal("null") && !reader.string(scratch, units))
        return std::nullopt;
    if (!reader.literal(",\"segments\":["))
        return std::nullopt;
    // Looking for the bracket first lets an empty list through. A comma is required before each
    // segment but the first, and a segment must follow it, so "[,": and a trailing comma both
    // fail.
    for (bool first = true; !reader.literal("]"); first = false) {
        if ((!first && !reader.literal(",")) || !reader.literal("{\"name\":") || !reader.string(scratch, units)
            || !reader.literal(",\"path\":") || !reader.string(scratch, units) || !reader.literal("}"))
            return std::nullopt;
    }
    if (!reader.literal(",\"entries\":["))
        return std::nullopt;

    ListingColumns columns;
    reserve(columns, answer.size());
    auto entries_at = reader.at();
    // A folder such as "/" already ends in the separator; adding another would make every path in
    // it look odd.
    ColumnsReader entries(reader, folder.ends_with('/') ? folder : folder + '/', columns);
    if (!entries.entries())
        return std::nullopt;
    // The position is now at the closing bracket, if the entries were well formed. The next check
    // proves it, and done() refuses anything after the final braces.
    auto entries_end = reader.at();
    if (!reader.literal("],\"hiddenCount\":") || !reader.whole_number(number) || !reader.literal("}}") || !reader.done())
        return std::nullopt;
    // The first piece ends just after "[" and the second begins with "]", so together they make a
    // valid answer with an empty list.
    columns.rest.reserve(answer.size() - (entries_end - entries_at));
    columns.rest.append(answer.substr(0, entries_at));
    columns.rest.append(answer.substr(entries_end));
    return columns;
}

}
