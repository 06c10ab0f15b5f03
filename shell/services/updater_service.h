#pragma once

#include "shell/services/service.h"

namespace korvel::shell {

// The update check and install. Until the update feed is read, a check finds no update.
class UpdaterService final : public Service {
public:
    void call(ServiceCall& call) override;
};

}
