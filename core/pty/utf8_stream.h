#pragma once

#include <string>
#include <string_view>

namespace korvel::pty {

// Turns a terminal's byte stream into text chunk by chunk. A character split between two chunks
// comes out whole with the second; each maximal ill-formed subsequence becomes one U+FFFD.
class Utf8Stream {
public:
    // Answers the text decodable so far, possibly empty. Between pushes at most the first one to
    // three bytes of a character stay pending; whoever stops pushing drops them.
    std::string push(std::string_view bytes);

    std::string const& pending() const { return m_pending; }

private:
    std::string m_pending;
};

}
