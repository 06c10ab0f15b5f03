#pragma once

#include <functional>
#include <string>

namespace korvel {

// Walks `path` as the kernel resolves it, link by link (a relative one from the working folder),
// and calls `step` with each folder it passes through, open as an O_PATH descriptor, and the name
// it looks up there next, before looking it up: a watch that `step` puts on that name then hears
// every later change of where the path leads. Ends at the folder the path names, or at the first
// name that is missing, not a folder or a link, or one link too many (the kernel's 40).
void walk_route(std::string const& path, std::function<void(int folder, std::string const& name)> const& step);

}
