#pragma once

#include "shell/bridge/bridge.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::shell {

// From this size on, a text for a page of the serve host goes by reference: the page fetches it
// over HTTP, which Chromium takes in faster than a WebSocket message of the same size, and without
// holding the page's thread afterwards. Below it the fetch's extra round trip costs as much as it
// saves (measured from 11 KiB to 8 MiB listings). The desktop window passes every text as a
// function argument instead, which beat a fetch over its scheme.
constexpr std::size_t large_message_bytes = 1024 * 1024;

// Where a page fetches the text kept under `key`: "/bridge/message/KEY".
constexpr std::string_view large_message_path = "/bridge/message/";
// The key in such a path; nothing for any other path.
std::optional<std::string_view> large_message_key(std::string_view path);

// What the page gets in place of a large text: {"shell":"fetch","url":"/bridge/message/KEY"}.
std::string large_message_reference(std::string const& key);

// The texts waiting for their pages to fetch them, each under a fresh unguessable key. Used from
// any thread.
class LargeMessages {
public:
    // Keeps `text` for `page` and answers its key (128 random bits, 32 hex digits).
    std::string put(PageId page, std::string text);
    // `text` itself when it is smaller than `large_message_bytes`; else the reference to it, kept
    // for `page`.
    std::string refer_if_large(PageId page, std::string text);
    // The text kept under `key` for `page`, once. Nothing for a key that is unknown, already
    // taken or kept for another page; that page's text stays where it is.
    std::optional<std::string> take(std::string_view key, PageId page);
    // Forgets every text kept for `page`, when the page has gone.
    void drop_page(PageId page);
    std::size_t size() const;
    // The bytes kept for `page`, which count towards what may wait for it.
    std::size_t bytes_of(PageId page) const;

private:
    struct Kept {
        PageId page;
        std::string text;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Kept, std::less<>> m_texts;
    std::map<PageId, std::size_t> m_bytes;
};

}
