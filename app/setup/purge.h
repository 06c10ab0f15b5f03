#pragma once

#include <string>

namespace korvel {

// The prefix of download folders that earlier runs moved aside.
inline constexpr char const* old_remote_prefix = "remote-old-";

// Deletes every entry of `cache_dir` whose name begins with "remote-old-": folders with everything
// in them, links as links (never followed). Plain files stay. Every failure is ignored; what is left
// is tried again at the next start.
void purge_old_remote_caches(std::string cache_dir);

// Moves the download folder "remote" of `cache_dir` aside to "remote-old-{pid}". A failure (no such
// folder, say) is ignored.
void move_old_remote_cache(std::string const& cache_dir, long pid);

}
