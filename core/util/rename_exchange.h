#pragma once

namespace korvel {

// renameat2 with RENAME_EXCHANGE: swaps the items at the two names in one step, so that each name
// always holds one whole item. Both must exist. Answers 0 or an errno.
int rename_exchange(int a_dir, char const* a_name, int b_dir, char const* b_name);

// Whether an errno from rename_exchange means the file system cannot swap names at all (some FUSE
// and network ones), rather than that this one swap failed.
bool exchange_unsupported(int error);

}
