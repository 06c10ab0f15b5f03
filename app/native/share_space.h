#pragma once

#include "app/native/glib_ptr.h"
#include "core/places/places.h"

#include <string>

namespace korvel::native {

// The sizes of GVfs shares as their servers report them through GIO (filesystem::size and
// ::free). Each ask blocks its thread until the server answers or these asks are dropped, which
// cancels every one still waiting: a frozen server's asks then end.
class ShareSpaces {
public:
    ShareSpaces();
    ~ShareSpaces();
    ShareSpaces(ShareSpaces const&) = delete;
    ShareSpaces& operator=(ShareSpaces const&) = delete;

    // The sizes of the share whose local folder is `folder`, for places::ask_spaces.
    places::SpaceAsk ask(std::string folder) const;
    // ask() as places::volumes and places::space_for take it.
    places::ShareAsker asker() const;

private:
    GRefPtr<GCancellable> m_cancellable;
};

}
