/*
 * Scans each chunk for ill-formed bytes and copies the valid runs between them unchanged, while a
 * character unfinished at the end waits in m_pending to be put before the next chunk.
 */
#include "core/pty/utf8_stream.h"

#include "core/util/utf8.h"

namespace korvel::pty {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

}

std::string Utf8Stream::push(std::string_view bytes)
{
    // Most chunks start on a character boundary: scan them in place rather than copying them in.
    std::string joined;
    std::string_view text = bytes;
    if (!m_pending.empty()) {
        joined = std::move(m_pending);
        joined.append(bytes);
        text = joined;
    }
    // The move above leaves m_pending unspecified; without this, old bytes could be decoded again.
    m_pending.clear();

    std::string out;
    out.reserve(text.size() + 3);
    std::size_t run_start = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        if (static_cast<unsigned char>(text[position]) < 0x80) {
            ++position;
            continue;
        }
        auto step = decode_utf8_step(text, position);
        if (step.kind == Utf8Step::Kind::Valid) {
            position += step.length;
            continue;
        }
        out.append(text.substr(run_start, position - run_start));
        if (step.kind == Utf8Step::Kind::Incomplete) {
            // A chunk ending in E2 82 keeps both bytes; if the next starts with AC, the joined E2
            // 82 AC decodes as one character.
            m_pending.assign(text.substr(position));
            return out;
        }
        append_utf8(out, replacement_character);
        position += step.length;
        run_start = position;
    }
    out.append(text.substr(run_start));
    return out;
}

}
