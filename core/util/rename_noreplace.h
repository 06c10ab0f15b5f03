#pragma once

namespace korvel {

// renameat2 with RENAME_NOREPLACE: fails with EEXIST instead of replacing anything at the
// target, an empty folder included. Where the file system refuses the flag, falls back to a look
// first and a plain rename (a narrow race the system leaves no way around). Answers 0 or an errno.
int rename_noreplace(int old_dir, char const* old_name, int new_dir, char const* new_name);

}
