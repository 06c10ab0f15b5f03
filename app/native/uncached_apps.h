#pragma once

#include "app/native/glib_ptr.h"

#include <gio/gdesktopappinfo.h>

#include <string>
#include <vector>

namespace korvel::native {

// The "applications" folders in the order in which a desktop file id is looked up:
// $XDG_DATA_HOME (else ~/.local/share), then each of $XDG_DATA_DIRS (else /usr/local/share and
// /usr/share).
std::vector<std::string> application_folders();

// GIO learns which applications open a type only from each folder's mimeinfo.cache, which a
// minimal system may never have written. This reads the MimeType lines of the .desktop files in
// the folders that lack one and answers the applications that name `type` or a type it is a kind
// of (text/plain for text/x-csrc), in folder order. A desktop file id already taken by an earlier folder, a hidden entry and one whose
// TryExec program is missing are left out.
std::vector<GRefPtr<GDesktopAppInfo>> uncached_apps_for_type(
    std::vector<std::string> const& folders, std::string const& type);

}
