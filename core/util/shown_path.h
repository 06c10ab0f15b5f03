#pragma once

#include "core/error/result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Names that are not UTF-8 are shown with U+FFFD in place of their ill-formed bytes, so a location
// that comes back from the interface may hold U+FFFD where the item's name holds other bytes.
// Each component holding U+FFFD is matched against the names of its folder as they are shown:
// one match gives that name's real bytes; none keeps the text; two or more (a name that really
// holds U+FFFD beside one that only shows so) are refused, since either could be meant.

bool holds_replacement(std::string_view text);

// The one of a folder's real `names` that is shown as `shown`; `shown` itself when none is.
// Fails when two or more are.
Result<std::string> real_name_of_shown(std::vector<std::string> const& names, std::string_view shown);

// The mapping of one absolute path ("/" between names), a folder at a time, so that each file
// system reads its folders its own way: while folder() names one, hand its real names to
// take_names(). A path without U+FFFD, or a relative one, needs no folder and comes back as it is.
class ShownPathWalk {
public:
    explicit ShownPathWalk(std::string path);

    // The folder, in real bytes, whose names the next component holding U+FFFD is matched against.
    std::optional<std::string> const& folder() const { return m_folder; }
    // Matches that component. Fails, and ends the walk, when more than one name shows as it.
    Result<void> take_names(std::vector<std::string> const& names);
    // The path in real bytes, once folder() is none.
    std::string release_path();

private:
    // Copies components up to the next one that holds U+FFFD.
    void advance();

    std::string m_path;
    std::string m_resolved;
    std::size_t m_start { 1 };
    std::size_t m_end { 0 };
    bool m_walked { false };
    std::optional<std::string> m_folder;
};

// The names in a local folder, "." and ".." left out. Fails, naming it, when it cannot be read.
Result<std::vector<std::string>> local_names(std::string const& folder);

// The mapping on the local disk. A folder that cannot be read matches nothing.
// A path without U+FFFD comes back as it is, so a caller that moves it in pays for no copy.
Result<std::string> real_path_of_shown(std::string path);

}
