#pragma once

#include "shell/bridge/host.h"
#include "shell/services/service.h"

namespace korvel::shell {

// What a page asks of its own window: closing it, moving it by a drag region, maximizing it.
class WindowService final : public Service {
public:
    explicit WindowService(Host& host) : m_host(host) { }
    void call(ServiceCall& call) override;
    bool answers_in_place(std::string_view) const override { return true; }

private:
    Host& m_host;
};

}
