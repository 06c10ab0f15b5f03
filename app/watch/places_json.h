#pragma once

#include "app/commands/command_error.h"
#include "core/places/places.h"

#include <vector>

namespace korvel {

// {"favorites": [{"id","name","path"}], "volumes": [{"name","path","total","available","removable","ejectable"}]}
Json places_to_json(std::vector<places::Favorite> const& favorites, std::vector<places::Volume> const& volumes);
// {"total","available"}; an unknown size is null.
Json disk_space_to_json(places::DiskSpace const& space);

}
