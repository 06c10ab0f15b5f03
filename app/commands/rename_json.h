#pragma once

#include "app/commands/command_error.h"
#include "core/rename/batch.h"

#include <vector>

namespace korvel {

// [{"path", "name", "newName", "problem"}, ...], the problem null when there is none.
Json rename_previews_to_json(std::vector<rename::RenamePreview> const& rows);

// [{"from", "to"}, ...]: the answer of rename_apply and rename_batch.
Json write_renamed_list(std::vector<rename::Renamed> const& renamed);

}
