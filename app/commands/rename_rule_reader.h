#pragma once

#include "app/commands/command_error.h"
#include "core/error/result.h"
#include "core/rename/rename_rule.h"

namespace korvel {

// Reads the `rule` argument of the batch-rename commands, in its object form
// ({"kind": "add", "text": "x", "at": "end"}) or its array form (["add", "x", "end"]). Fails with
// Other and a text that says what was wrong and names the value, key or count concerned; the
// first failure ends the reading.
Result<rename::RenameRule> read_rename_rule(Json const& value);

}
