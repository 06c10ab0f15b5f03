/*
 * Builds each error as a sentence that quotes the paths, passing them through lossy_utf8 first
 * because a file name may hold bytes that are not UTF-8.
 */
#include "core/ops/refusals.h"

#include "core/util/utf8.h"

namespace korvel::ops {

Error replace_holds_source(std::string_view target, std::string_view source)
{
    return Error::other("\u201C" + lossy_utf8(target) + "\u201D can\u2019t be replaced because it holds \u201C" + lossy_utf8(source) + "\u201D");
}

Error moved_source_changed(std::string_view source)
{
    return Error::other("\u201C" + lossy_utf8(source) + "\u201D changed while it was being moved, so it was copied and kept");
}

}
