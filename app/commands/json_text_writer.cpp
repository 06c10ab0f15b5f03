/*
 * Writes a folder listing as JSON text without building a JSON value first. A listing goes out as
 * head, entries and tail, in that order, since the head opens the array that the tail closes.
 * Small listings use one writer; large ones give each slice of entries its own writer on several
 * threads, then join the texts in slice order.
 */
#include "app/commands/json_text_writer.h"

#include "core/util/utf8.h"

#include "core/util/prefault.h"
#include "core/util/parallel.h"

#include <charconv>
#include <span>
#include <vector>

namespace korvel {

namespace {

// Control characters, the quote and the backslash need escaping. A slash, byte 0x7F and bytes from
// 0x80 up pass unchanged.
bool needs_escape(unsigned char byte)
{
    return byte < 0x20 || byte == '"' || byte == '\\';
}

// Most names and paths are plain ASCII with nothing to escape: they are copied as they are.
bool is_plain_ascii(std::string_view text)
{
    for (char c : text) {
        // char may be signed, in which case bytes from 0x80 up would be negative and slip past the
        // comparison.
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || needs_escape(byte))
            return false;
    }
    return true;
}

}

// Takes the cheapest way that fits: a plain copy, escaping alone, or repair followed by escaping.
// The repair is needed because escaped() copies bytes from 0x80 up without checking them.
void JsonTextWriter::string(std::string_view text)
{
    if (is_plain_ascii(text)) {
        m_out.push_back('"');
        m_out.append(text);
        m_out.push_back('"');
        return;
    }
    if (is_valid_utf8(text)) {
        escaped(text);
        return;
    }
    escaped(lossy_utf8(text));
}

// Copies unescaped stretches whole and stops only at bytes that need an escape. For a"b it appends
// a at index 1, moves plain_from to 2, writes the escaped quote, and appends b after the loop.
void JsonTextWriter::escaped(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    m_out.push_back('"');
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (!needs_escape(byte))
            continue;
        // The stretch before this byte, which is empty when two escaped bytes stand side by side.
        m_out.append(text.data() + plain_from, i - plain_from);
        plain_from = i + 1;
        switch (byte) {
        case '"':
            m_out.append("\\\"");
            break;
        case '\\':
            m_out.append("\\\\");
            break;
        case '\b':
            m_out.append("\\b");
            break;
        case '\f':
            m_out.append("\\f");
            break;
        case '\n':
            m_out.append("\\n");
            break;
        case '\r':
            m_out.append("\\r");
            break;
        case '\t':
            m_out.append("\\t");
            break;
        default: {
            char code[] = { '\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF] };
            m_out.append(code, sizeof code);
            break;
        }
        }
    }
    // What follows the last escape, or the whole text when there was none.
    m_out.append(text.data() + plain_from, text.size() - plain_from);
    m_out.push_back('"');
}

// An absent text becomes a bare null, while an empty one becomes a pair of quotes.
void JsonTextWriter::optional_string(std::optional<std::string> const& text)
{
    if (!text) {
        m_out.append("null");
        return;
    }
    string(*text);
}

void JsonTextWriter::number(std::uint64_t value)
{
    // The largest value has 20 digits, so the conversion cannot run out of room and its error code
    // need not be read.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    m_out.append(digits, static_cast<std::size_t>(end - digits));
}

void JsonTextWriter::number(std::int64_t value)
{
    // The longest case is a minus sign and 19 digits, which fits as well.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    m_out.append(digits, static_cast<std::size_t>(end - digits));
}

void JsonTextWriter::optional_number(std::optional<std::int64_t> value)
{
    if (!value) {
        m_out.append("null");
        return;
    }
    number(*value);
}

// The literals carry the punctuation between the values, so the order of the calls is the order of
// the keys. The kind is written raw between quotes, so its names must need no escaping.
void write_entry(JsonTextWriter& writer, Entry const& entry)
{
    writer.raw("{\"name\":");
    writer.string(entry.name);
    writer.raw(",\"path\":");
    writer.string(entry.path);
    writer.raw(",\"kind\":\"");
    writer.raw(entry_kind_name(entry.kind));
    writer.raw("\",\"size\":");
    writer.number(entry.size);
    writer.raw(",\"modified\":");
    writer.optional_number(entry.modified);
    writer.raw(",\"created\":");
    writer.optional_number(entry.created);
    writer.raw(",\"hidden\":");
    writer.boolean(entry.hidden);
    writer.raw(",\"symlink\":");
    writer.boolean(entry.symlink);
    writer.raw(",\"readonly\":");
    writer.boolean(entry.readonly);
    writer.raw(",\"extension\":");
    writer.string(entry.extension);
    writer.raw("}");
}

namespace {

// The keys, punctuation and numbers of one entry take about this much beside its texts.
constexpr std::size_t bytes_per_entry = 160;
// From this many entries on, slices of the entries are written on several threads: on a large
// folder the entries are nearly all of the text, and no entry's text depends on another's.
constexpr std::size_t parallel_from = 8'192;
// Room left in front of and behind the answer, so that the bridge can wrap it in its message
// without moving it to a new block.
constexpr std::size_t envelope_room = 64;
// "],\"hiddenCount\":", at most 20 digits and "}".
constexpr std::size_t tail_size = 40;

// An estimate for reserve(): a name of 5 bytes, a path of 10 and an extension of 3 count as 178.
// Escapes can make the text longer, which costs a reallocation but does no harm.
std::size_t expected_size(std::span<Entry const> entries)
{
    std::size_t expected = 0;
    for (auto const& entry : entries)
        expected += bytes_per_entry + entry.name.size() + entry.path.size() + entry.extension.size();
    return expected;
}

// The entries of one slice, each but the listing's first after a comma.
void write_entries(JsonTextWriter& writer, std::span<Entry const> entries, bool first_of_listing)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Every later slice begins with its own comma, so the finished slices can be joined with
        // nothing between them.
        if (i > 0 || !first_of_listing)
            writer.raw(",");
        write_entry(writer, entries[i]);
    }
}

// Leaves the entries array and the outer object open; write_tail must follow to close both.
void write_head(JsonTextWriter& writer, Listing const& listing)
{
    writer.raw("{\"path\":");
    writer.string(listing.path);
    writer.raw(",\"parent\":");
    writer.optional_string(listing.parent);
    writer.raw(",\"segments\":");
    write_pairs(writer, listing.segments, "\"name\":", &Segment::name, "\"path\":", &Segment::path);
    writer.raw(",\"entries\":[");
}

void write_tail(JsonTextWriter& writer, Listing const& listing)
{
    writer.raw("],\"hiddenCount\":");
    writer.number(listing.hidden_count);
    writer.raw("}");
}

}

std::string listing_to_json_text(Listing const& listing)
{
    std::span<Entry const> entries(listing.entries);
    auto parts = entries.size() < parallel_from ? 1 : parallel_parts();
    if (parts < 2) {
        JsonTextWriter writer;
        write_head(writer, listing);
        // The head is written first so that its exact length can be counted. reserve() takes the
        // whole capacity, not the room to add.
        writer.reserve(writer.out().size() + tail_size + envelope_room + expected_size(entries));
        write_entries(writer, entries, true);
        write_tail(writer, listing);
        return writer.take();
    }

    // One writer for each part, all made before the threads start: each thread touches only its
    // own, and no lock is needed.
    std::vector<JsonTextWriter> slices(parts);
    run_in_parallel(parts, [&](std::size_t part) {
        // Each slice ends where the next begins, so no entry is lost or written twice. 10,000
        // entries in 3 parts split at 3,333 and 6,666, giving slices of 3,333, 3,333 and 3,334.
        auto slice = entries.subspan(entries.size() * part / parts,
            entries.size() * (part + 1) / parts - entries.size() * part / parts);
        slices[part].reserve(expected_size(slice));
        write_entries(slices[part], slice, part == 0);
    });
    JsonTextWriter writer;
    write_head(writer, listing);
    // The slices are finished, so their real lengths are added up here instead of an estimate.
    auto total = writer.out().size() + tail_size + envelope_room;
    for (auto& slice : slices)
        total += slice.out().size();
    writer.reserve(total);
    // Must come after reserve(), because growing the string later would move it to another block.
    prefault(writer.out().data(), writer.out().capacity());
    for (auto& slice : slices)
        writer.raw(slice.out());
    write_tail(writer, listing);
    return writer.take();
}

}
