#pragma once

#include "core/util/fd.h"

#include <deque>
#include <string>
#include <string_view>

namespace korvel {

// Opens `path` from `folder` with O_PATH, links followed, as the kernel resolves it without leaving
// the mount that holds `folder` (EXDEV where the way crosses into another): an answer from that
// disk alone. Invalid, with errno set, on failure (ENOSYS before Linux 5.6).
Fd open_within_mount(int folder, char const* path);

// A path followed as the kernel resolves it, one name at a time, so that a caller can look at
// each folder on the way before a name is looked up there. Each name is looked up in the folder
// reached (an O_PATH, O_NOFOLLOW open there), which asks only the disk that holds that folder; a
// link's target is read and its names come next, a relative one from the link's own folder, up to
// the kernel's 40 links.
class PathWalk {
public:
    // Whether a link that is the path's last name is followed, or is itself the item named.
    enum class LastLink { Followed, Kept };

    // True when no link is on the way of `path`, by one look-up of it all: the kernel then finds
    // what its text names.
    static bool has_no_links(std::string const& path, LastLink last = LastLink::Followed);

    // From "/" for an absolute path, else from the working folder.
    explicit PathWalk(std::string_view path);

    bool at_end() const { return m_names.empty(); }
    // The name looked up next; not at the end.
    std::string const& next() const { return m_names.front(); }
    // Where the walk stands, as a path without links ("." and below for a relative path): the
    // folder it looks up the next name in, or at the end the item the path names.
    std::string const& reached() const { return m_reached; }
    // The path of the next name, from the folder reached.
    std::string ahead() const;
    // The folder reached, open with O_PATH (opened by its path when the walk came to it by its
    // text alone); -1 where it cannot be opened.
    int folder();

    // Takes the next name without asking any disk, as a folder: ".." leads to the folder above
    // (the path reached has no links, so the kernel goes there too), any other name is one the
    // caller knows to be a folder (a mount point).
    void pass();

    enum class Step {
        // A folder, which the walk now stands in (or "..", passed).
        Entered,
        // A link: its target's names come next.
        Followed,
        // The last name, an item the walk does not go into: the walk ends on it.
        Reached,
        // A mount point, not entered (Mounts::Stop): the walk stands on it, by its path alone.
        Crossed,
        // Missing, not a folder while names follow, not to be read, or one link too many: the
        // walk ends where it stands.
        Stopped,
    };
    enum class Mounts { Enter, Stop };
    // Looks up the next name; not at the end.
    Step step(LastLink last = LastLink::Followed, Mounts mounts = Mounts::Enter);
    // Looks up every name left at once, on the disk of the folder reached, and ends the walk where
    // they lead: true when they hold no link and no mount point (else the walk stays as it was).
    bool take_rest(LastLink last = LastLink::Followed);

private:
    // Where a look-up of `below`, a path from the folder reached, starts, and what it looks up.
    struct Start {
        int at;
        std::string path;
    };
    Start start_for(std::string below);
    void enter(std::string const& name);

    std::string m_reached;
    std::deque<std::string> m_names;
    Fd m_folder;
    bool m_opened { false };
    int m_links { 0 };
};

}
