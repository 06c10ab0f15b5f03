#pragma once

#include "shell/config/app_context.h"

namespace korvel::shell::updater {

// Semantic-version precedence: negative, zero or positive as `a` is older than, as old as or
// newer than `b`. Build metadata does not count.
int compare_versions(SemanticVersion const& a, SemanticVersion const& b);

}
