#pragma once

namespace korvel::rename {

// Finishes the rings of every journal whose batch's process is gone, so that each of their
// items is under its old or its new name, then removes the journal; a journal cut short (its run
// died while writing it, before any rename) is only removed. Answers how many journals it
// handled. Holds lock_batches() meanwhile.
int recover_rename_journals();

}
