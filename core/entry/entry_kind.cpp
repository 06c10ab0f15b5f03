/*
 * Gives each entry kind its fixed lower-case word; a value outside the enumeration answers
 * "other".
 */
#include "core/entry/entry.h"

namespace korvel {

std::string_view entry_kind_name(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Dir:
        return "dir";
    case EntryKind::File:
        return "file";
    case EntryKind::Package:
        return "package";
    case EntryKind::Other:
        return "other";
    }
    return "other";
}

}
