#pragma once

#include "app/native/mount_questions.h"

#include <memory>

namespace korvel {

// The desktop's own log-in dialog for shares (GtkMountOperation, with its guest choice and its
// keyring check box) over the active window, on the GTK main loop.
std::shared_ptr<native::MountDialogs> gtk_mount_dialogs();

}
