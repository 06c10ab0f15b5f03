/*
 * Turns rename results into JSON arrays, one object for each row in the order given, and an empty
 * array for no rows. Paths go through lossy_utf8 because a file name need not be valid UTF-8.
 */
#include "app/commands/rename_json.h"

#include "core/util/utf8.h"

namespace korvel {

Json rename_previews_to_json(std::vector<rename::RenamePreview> const& rows)
{
    auto out = Json::array();
    for (auto const& row : rows) {
        out.push_back(Json {
            { "path", lossy_utf8(row.path) },
            { "name", row.name },
            { "newName", row.new_name },
            { "problem", row.problem ? Json(*row.problem) : Json(nullptr) },
        });
    }
    return out;
}

Json write_renamed_list(std::vector<rename::Renamed> const& renamed)
{
    auto out = Json::array();
    for (auto const& item : renamed)
        out.push_back(Json { { "from", lossy_utf8(item.from) }, { "to", lossy_utf8(item.to) } });
    return out;
}

}
