/*
 * Cuts a name at its last dot into two views of the caller's text: "a.tar.gz" gives "a.tar" and
 * ".gz".
 */
#include "core/rename/name_parts.h"

namespace korvel::rename {

NameParts split_name(std::string_view name, IsFolder folder)
{
    if (folder == IsFolder::Yes)
        return { name, { } };
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return { name, { } };
    return { name.substr(0, dot), name.substr(dot) };
}

}
