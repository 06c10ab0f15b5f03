#pragma once

#include "app/commands/args.h"
#include "core/rename/rename_rule.h"

namespace korvel {

// Reads the `rule` argument of the batch-rename commands, in its object form
// ({"kind": "add", "text": "x", "at": "end"}) or its array form (["add", "x", "end"]). The problem
// says what was wrong and names the value, key or count concerned; the first one ends the reading.
Decoded<rename::RenameRule> read_rename_rule(Json const& value);

}
