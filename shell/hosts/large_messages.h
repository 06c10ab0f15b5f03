#pragma once

#include "shell/bridge/bridge.h"

#include <chrono>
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

// What the page gets in place of a large text:
// {"shell":"fetch","url":"/bridge/message/KEY","answer":BOOL,"token":TOKEN}. "answer" tells the
// page whether the text answers a request (those need no order among the page's other texts), and
// the token lets it fetch without its cookie: the fetch then goes on a connection of its own,
// which the browser does not share with the page's images, however long they take.
std::string large_message_reference(std::string const& key, bool answer, std::string_view token);

// The texts waiting for their pages to fetch them, each under a fresh unguessable key, with the
// moment it was kept. Used from any thread.
class LargeMessages {
public:
    using Clock = std::chrono::steady_clock;

    // Keeps `text` for `page` and answers its key (128 random bits, 32 hex digits).
    std::string put(PageId page, std::string text);
    // `text` itself when it is smaller than `large_message_bytes`; else the reference to it, kept
    // for `page`, which fetches it with `token`.
    std::string refer_if_large(PageId page, std::string text, std::string_view token);
    // The text kept under `key` for `page`, once. Nothing for a key that is unknown, already
    // taken or kept for another page; that page's text stays where it is.
    std::optional<std::string> take(std::string_view key, PageId page);
    // Forgets every text kept for `page`, when the page has gone.
    void drop_page(PageId page);
    std::size_t size() const;
    // The bytes kept for `page`, which count towards what may wait for it.
    std::size_t bytes_of(PageId page) const;
    // Those of them kept by `moment`.
    std::size_t bytes_kept_by(PageId page, Clock::time_point moment) const;
    // When the first of the texts still kept for `page` that were kept after `moment` was kept;
    // nothing when there is none.
    std::optional<Clock::time_point> first_kept_after(PageId page, Clock::time_point moment) const;

private:
    struct Kept {
        PageId page;
        std::string text;
        Clock::time_point kept;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Kept, std::less<>> m_texts;
    std::map<PageId, std::size_t> m_bytes;
};

}
