/*
 * Holds texts too big to send inline until their page fetches them. refer_if_large() returns a
 * short text as it came; a longer one goes through put(), and the page gets a small JSON reference
 * whose URL ends in the key. large_message_key() gets that key back out of a request's path, and
 * take() hands the text over and forgets it. The texts and the byte totals per page change
 * together under one mutex, so the two maps must be updated in the same locked section.
 */
#include "shell/hosts/large_messages.h"

#include <sodium.h>

#include <array>
#include <cstdlib>

namespace korvel::shell {

namespace {

std::string fresh_key()
{
    // sodium_init() may be called again: it answers 1 when the library is already set up, and only
    // a negative result is a failure.
    if (sodium_init() < 0)
        std::abort();
    std::array<unsigned char, 16> bytes {};
    randombytes_buf(bytes.data(), bytes.size());
    // sodium_bin2hex() also writes a closing NUL: 16 bytes need 33 characters, and pop_back() then
    // leaves the 32 digits.
    std::string key(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(key.data(), key.size(), bytes.data(), bytes.size());
    key.pop_back();
    return key;
}

}

std::string large_message_reference(std::string const& key, bool answer, std::string_view token)
{
    // The key is hex digits only and the token is made of address-safe characters: neither needs
    // escaping.
    return "{\"shell\":\"fetch\",\"url\":\"" + std::string(large_message_path) + key + "\",\"answer\":"
        + (answer ? "true" : "false") + ",\"token\":\"" + std::string(token) + "\"}";
}

std::optional<std::string_view> large_message_key(std::string_view path)
{
    if (!path.starts_with(large_message_path))
        return std::nullopt;
    // The result points into `path`, so it is valid only as long as the caller's text. The bare
    // prefix gives an empty key, not nothing.
    return path.substr(large_message_path.size());
}

std::string LargeMessages::refer_if_large(PageId page, std::string text, std::string_view token)
{
    if (text.size() < large_message_bytes)
        return text;
    // Answers are written with their id first (Bridge's PageReply).
    bool answer = std::string_view(text).starts_with("{\"id\":");
    // `answer` has to be worked out before this line, which moves the text away.
    return large_message_reference(put(page, std::move(text)), answer, token);
}

std::string LargeMessages::put(PageId page, std::string text)
{
    auto key = fresh_key();
    std::lock_guard lock(m_mutex);
    // The size is counted here because the next line moves the text out.
    m_bytes[page] += text.size();
    m_texts.insert_or_assign(key, Kept { page, std::move(text), Clock::now() });
    return key;
}

std::optional<std::string> LargeMessages::take(std::string_view key, PageId page)
{
    std::lock_guard lock(m_mutex);
    auto found = m_texts.find(key);
    if (found == m_texts.end() || found->second.page != page)
        return std::nullopt;
    auto text = std::move(found->second.text);
    m_texts.erase(found);
    // The subtraction happens inside the condition; a page whose total falls to zero loses its
    // entry, so pages that have gone leave none behind.
    if (auto bytes = m_bytes.find(page); bytes != m_bytes.end() && (bytes->second -= text.size()) == 0)
        m_bytes.erase(bytes);
    return text;
}

void LargeMessages::drop_page(PageId page)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_texts, [page](auto const& item) { return item.second.page == page; });
    m_bytes.erase(page);
}

std::size_t LargeMessages::size() const
{
    std::lock_guard lock(m_mutex);
    return m_texts.size();
}

std::size_t LargeMessages::bytes_of(PageId page) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_bytes.find(page);
    return found == m_bytes.end() ? 0 : found->second;
}

std::size_t LargeMessages::bytes_kept_by(PageId page, Clock::time_point moment) const
{
    std::lock_guard lock(m_mutex);
    std::size_t bytes = 0;
    for (auto const& [key, kept] : m_texts) {
        // A text kept exactly at `moment` counts here, while first_kept_after() wants a strictly
        // later one, so no text falls in both.
        if (kept.page == page && kept.kept <= moment)
            bytes += kept.text.size();
    }
    return bytes;
}

std::optional<LargeMessages::Clock::time_point> LargeMessages::first_kept_after(PageId page, Clock::time_point moment) const
{
    std::lock_guard lock(m_mutex);
    std::optional<Clock::time_point> first;
    for (auto const& [key, kept] : m_texts) {
        if (kept.page == page && kept.kept > moment && (!first || kept.kept < *first))
            first = kept.kept;
    }
    return first;
}

}
