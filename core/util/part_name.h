#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace korvel {

// A job writes every item under a part name beside its target and renames it into place once it
// is whole, so a stop or a kill never leaves a truncated item under a real name. Part names carry
// the stem of the writer's run (own_record_stem), so a later start can tell which ones a dead run
// left behind.
inline constexpr std::string_view part_name_prefix = ".korvel-part-";

// ".korvel-part-{stem}-{n}", unique within this process.
std::string make_part_name();

// The stem of the run a part name was made by ("{pid}" in those of earlier versions); none for
// any other name.
std::optional<std::string_view> part_name_stem(std::string_view name);

// The process id a part name was made by; none for any other name.
std::optional<pid_t> part_name_owner(std::string_view name);

}
