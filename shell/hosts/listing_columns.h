#pragma once

// A folder's listing answer read into the columns the page's table holds, so that either host can
// hand the page those instead of a text of some 200 bytes per entry for it to parse: the desktop
// window's web process extension as typed arrays of the page's heap, the serve host as a binary
// body the page fetches. It reads only the form the back end writes (keys in their order, no
// blanks, times as integers): any other text, or anything it would have to guess at, answers
// nothing and goes to the page as it is. Standard C++ only: the extension links nothing of the
// program.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::shell {

struct ListingColumns {
    // The answer's text with its entries left out: "...,\"entries\":[],\"hiddenCount\":3}}".
    std::string rest;
    // Every name between NULs, "\0a\0b\0", in UTF-8; name i starts at starts[i] counted in UTF-16
    // code units, as the page's strings count, and starts has count + 1 of them.
    std::string names;
    std::vector<std::uint32_t> starts;
    // Entries whose path is not the folder's path and the name, with those paths.
    std::vector<std::uint32_t> odd_indices;
    std::vector<std::string> odd_paths;
    // The distinct extensions, and each entry's place among them.
    std::vector<std::string> extensions;
    std::vector<std::uint32_t> extension;
    // The kind's place in "dir", "file", "package", "other"; flags: 1 hidden, 2 symlink, 4 read-only.
    std::vector<std::uint8_t> kind;
    std::vector<std::uint8_t> flags;
    // Times are NaN for none.
    std::vector<double> size;
    std::vector<double> modified;
    std::vector<double> created;

    std::size_t count() const { return kind.size(); }
};

// The columns of a bridge answer {"id":…,"ok":<listing>} of valid UTF-8, or nothing.
std::optional<ListingColumns> listing_columns(std::string_view answer);

}
