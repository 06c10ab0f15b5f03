/*
 * Writes rename rings as text and reads that text back. journal_text and parse_journal mirror each
 * other field by field, so a change to the order or the keywords in one needs the same change in
 * the other. After the header line the reader goes word by word, and it hands over its rings only
 * on reaching "end".
 */
#include "core/rename/journal_format.h"

#include "core/util/base64.h"

#include <sstream>

namespace korvel::rename {

namespace {

constexpr char const* journal_header = "korvel-rename-journal 1";

}

std::string journal_text(std::span<JournalRing const> rings)
{
    std::string text = journal_header;
    text += '\n';
    for (auto const& ring : rings) {
        // The item count comes first because the reader uses it to know how many item lines to
        // expect.
        text += "ring " + std::to_string(ring.items.size()) + ' ' + encode_base64(ring.temporary) + '\n';
        for (auto const& item : ring.items) {
            text += "item " + std::to_string(item.device) + ' ' + std::to_string(item.inode) + ' '
                + encode_base64(item.source) + ' ' + encode_base64(item.target) + '\n';
        }
    }
    text += "end\n";
    return text;
}

namespace {

// Base64 has no spaces, so one word is one whole path. Anything but an absolute path without NUL
// makes the caller refuse the whole journal.
std::optional<std::string> read_path(std::istream& in)
{
    std::string word;
    if (!(in >> word))
        return std::nullopt;
    auto path = decode_base64(word);
    if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

}

std::optional<std::vector<JournalRing>> parse_journal(std::string const& text)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != journal_header)
        return std::nullopt;
    std::vector<JournalRing> rings;
    std::string word;
    while (in >> word) {
        if (word == "end")
            return rings;
        std::size_t count = 0;
        // A ring without items must not get through: recovery takes items[0] and counts down from
        // size() - 1, which would wrap around.
        if (word != "ring" || !(in >> count) || count == 0 || count > 10'000'000)
            return std::nullopt;
        JournalRing ring;
        auto temporary = read_path(in);
        if (!temporary)
            return std::nullopt;
        ring.temporary = std::move(*temporary);
        for (std::size_t i = 0; i < count; ++i) {
            BatchItem item;
            if (!(in >> word) || word != "item" || !(in >> item.device >> item.inode))
                return std::nullopt;
            auto source = read_path(in);
            auto target = read_path(in);
            if (!source || !target)
                return std::nullopt;
            item.source = std::move(*source);
            item.target = std::move(*target);
            ring.items.push_back(std::move(item));
        }
        rings.push_back(std::move(ring));
    }
    // The words ran out before "end", so even the rings read completely are dropped.
    return std::nullopt;
}

}
