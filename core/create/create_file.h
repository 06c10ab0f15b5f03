#pragma once

#include "core/entry/entry.h"
#include "core/error/result.h"

#include <optional>
#include <string>

namespace korvel::create {

// Creates `name` in `parent` only if nothing is there yet, empty or with the content of
// `template_path`. A failed copy leaves no new file behind.
Result<Entry> create_file(std::string const& parent, std::string const& name,
    std::optional<std::string> const& template_path);

}
