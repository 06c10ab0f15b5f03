#pragma once

#include <string>

namespace korvel::recycle {

// One item moved to the Trash: where it was, and its path inside the Trash, which putting it
// back needs.
struct Trashed {
    std::string original;
    std::string token;

    bool operator==(Trashed const&) const = default;
};

}
