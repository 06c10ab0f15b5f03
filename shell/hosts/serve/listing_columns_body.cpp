/*
 * Packs the columns of a listing into one string of bytes. Six 32-bit words come first: the number
 * of entries, the number of odd paths and the byte lengths of the four texts. With those a reader
 * can work out where each array and text begins, so the order of the appends is the format.
 */
#include "shell/hosts/serve/listing_columns_body.h"

#include "shell/hosts/listing_columns.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

namespace korvel::shell::serve {

namespace {

constexpr std::size_t header_words = 6;

// The texts after each other, each followed by a NUL, which no text of the reader's holds.
std::string joined(std::vector<std::string> const& texts)
{
    std::string out;
    for (auto const& text : texts) {
        out += text;
        out.push_back('\0');
    }
    return out;
}

template<typename T>
void append(std::string& out, std::vector<T> const& items)
{
    // Copies the items' memory as it is, in the machine's own byte order, so T must be a plain
    // number type.
    out.append(reinterpret_cast<char const*>(items.data()), items.size() * sizeof(T));
}

}

std::optional<std::string> listing_columns_body(std::string_view answer)
{
    auto columns = listing_columns(answer);
    if (!columns)
        return std::nullopt;
    auto odd_paths = joined(columns->odd_paths);
    auto extensions = joined(columns->extensions);
    std::array<std::size_t, header_words> header { columns->count(), columns->odd_indices.size(), columns->rest.size(),
        columns->names.size(), odd_paths.size(), extensions.size() };
    // Checked before the sizes are narrowed to 32 bits, where a larger one would be cut off
    // unnoticed.
    for (auto value : header)
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    std::array<std::uint32_t, header_words> words {};
    for (std::size_t i = 0; i < header_words; ++i)
        words[i] = static_cast<std::uint32_t>(header[i]);

    auto count = columns->count();
    // Each entry takes 24 + 8 + 2 = 34 bytes, and `starts` has one item more than there are
    // entries. Two entries without odd paths make 24 + 68 + 4 = 96 bytes before the texts.
    auto size = sizeof words + count * (3 * sizeof(double) + 2 * sizeof(std::uint32_t) + 2) + sizeof(std::uint32_t)
        + columns->odd_indices.size() * sizeof(std::uint32_t) + columns->rest.size() + columns->names.size()
        + odd_paths.size() + extensions.size();
    std::string body;
    body.reserve(size);
    body.append(reinterpret_cast<char const*>(words.data()), sizeof words);
    // The widest items go first: the header's 24 bytes are a multiple of 8, so every array starts
    // at a multiple of its item size without padding.
    append(body, columns->size);
    append(body, columns->modified);
    append(body, columns->created);
    append(body, columns->starts);
    append(body, columns->extension);
    append(body, columns->odd_indices);
    append(body, columns->kind);
    append(body, columns->flags);
    for (auto const* text : { &columns->rest, &columns->names, &odd_paths, &extensions })
        body += *text;
    return body;
}

}
