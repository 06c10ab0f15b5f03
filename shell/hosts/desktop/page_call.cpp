#include "shell/hosts/desktop/page_call.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace korvel::shell {

namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080ull;
constexpr std::uint64_t low_bits = 0x0101010101010101ull;

// Whether eight bytes are all ASCII and none of them NUL.
bool is_plain_ascii(char const* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return !(word & high_bits) && !((word - low_bits) & ~word & high_bits);
}

// The same answer as g_utf8_validate_len (NUL counts as invalid), some eight times as fast on the
// mostly ASCII texts of the bridge: runs of ASCII are skipped a word at a time, and GLib checks
// only a small window from each byte beyond it.
bool is_valid_utf8(std::string_view text)
{
    constexpr std::size_t window = 64;
    char const* bytes = text.data();
    std::size_t size = text.size();
    std::size_t at = 0;
    while (at < size) {
        while (at + 8 <= size && is_plain_ascii(bytes + at))
            at += 8;
        while (at < size && static_cast<unsigned char>(bytes[at]) < 0x80 && bytes[at] != 0)
            ++at;
        if (at == size)
            return true;
        auto length = std::min(window, size - at);
        char const* end = nullptr;
        if (g_utf8_validate_len(bytes + at, length, &end)) {
            at += length;
            continue;
        }
        // A sequence is at most four bytes: one that stops short of the window's last three was
        // invalid, not cut off by the window.
        auto valid = std::size_t(end - (bytes + at));
        if (length == size - at || valid + 4 <= length)
            return false;
        at += valid;
    }
    return true;
}

}

void make_valid_utf8(std::string& text)
{
    if (is_valid_utf8(text))
        return;
    char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    text = valid;
    g_free(valid);
}

Variant string_argument(std::string text)
{
    make_valid_utf8(text);
    auto* owned = new std::string(std::move(text));
    // The terminating NUL that std::string keeps belongs to the serialised string.
    auto* variant = g_variant_new_from_data(G_VARIANT_TYPE_STRING, owned->data(), owned->size() + 1, TRUE,
        [](gpointer kept) { delete static_cast<std::string*>(kept); }, owned);
    return Variant(g_variant_ref_sink(variant));
}

PageCall page_call_for(OutgoingQueue& texts)
{
    return page_call_for(texts.take_all());
}

PageCall page_call_for(std::vector<std::string> texts)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    std::string names;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        std::string name = "t";
        name += std::to_string(index);
        g_variant_builder_add(&builder, "{sv}", name.c_str(), string_argument(std::move(texts[index])).get());
        if (index)
            names += ',';
        names += name;
    }
    return { "for (const text of [" + names + "]) {\n"
             "  try { window.__KORVEL__ && window.__KORVEL__.receive(text) } catch (error) { console.error(error) }\n"
             "}",
        Variant(g_variant_ref_sink(g_variant_builder_end(&builder))) };
}

}
