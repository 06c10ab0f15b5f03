/*
 * Asks the callback about each name before the walk resolves it, going one name at a time until
 * the path ends or a step fails.
 */
#include "core/watch/path_route.h"

#include "core/util/path.h"
#include "core/util/path_walk.h"

namespace korvel {

void walk_route(std::string const& path, std::function<void(int folder, std::string const& name)> const& step)
{
    if (path.empty() || has_nul(path))
        return;
    PathWalk walk(path);
    while (!walk.at_end()) {
        // Where ".." leads moves only with the folders already passed, whose names are watched.
        if (walk.next() != "..") {
            auto folder = walk.folder();
            if (folder < 0)
                return;
            step(folder, walk.next());
        }
        auto went = walk.step();
        // For "/a/b" with "b" missing, step has already been given "b" when the walk stops here.
        if (went != PathWalk::Step::Entered && went != PathWalk::Step::Followed)
            return;
    }
}

}
