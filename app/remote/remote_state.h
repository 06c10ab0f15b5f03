#pragma once

#include "app/remote/prompter.h"

#include <memory>

namespace korvel {

// The connected servers, the pending log-in questions and the download folder.
class RemoteState {
public:
    RemoteState() = default;
    RemoteState(RemoteState const&) = delete;
    RemoteState& operator=(RemoteState const&) = delete;

    // Every connection asks through this one prompter, so question ids are unique in the
    // process. The start-up hook sets it; without it, answers find no question.
    std::shared_ptr<AppPrompter> prompter;
};

}
