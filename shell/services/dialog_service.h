#pragma once

#include "shell/bridge/host.h"
#include "shell/services/service.h"

namespace korvel::shell {

// Message dialogs (alerts and confirmations) and the file chooser, shown by the host.
class DialogService final : public Service {
public:
    explicit DialogService(Host& host) : m_host(host) { }
    void call(ServiceCall& call) override;

private:
    Host& m_host;
};

}
