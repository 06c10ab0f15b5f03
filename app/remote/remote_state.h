#pragma once

namespace korvel {

// The connected servers, the pending log-in questions and the download folder.
class RemoteState {
public:
    RemoteState() = default;
    RemoteState(RemoteState const&) = delete;
    RemoteState& operator=(RemoteState const&) = delete;
};

}
