#pragma once

#include "app/commands/command_error.h"
#include "core/entry/entry.h"
#include "core/info/details.h"
#include "core/local/resolve.h"
#include "core/preview/text_preview.h"
#include "core/vfs/vfs.h"

#include <vector>

namespace korvel {

// The JSON forms the interface reads (a listing is written straight to text: json_text_writer.h). Keys are written in field order and absent values as
// null, never left out. Texts that are not valid UTF-8 are written with U+FFFD, so writing the
// answer as text cannot fail.

// {"name", "path", "kind", "size", "modified", "created", "hidden", "symlink", "readonly", "extension"}
Json entry_to_json(Entry entry);
// {"name", "path"}
Json segment_to_json(Segment segment);
// {"text", "binary", "truncated"}
Json text_preview_to_json(TextPreview preview);
// {"permissions", "mode", "owner", "group", "accessed", "linkTarget", "items", "hiddenItems"}
Json details_to_json(Details details);
// {"dir", "select"}
Json resolved_to_json(Resolved resolved);

}
