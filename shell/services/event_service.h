#pragma once

#include "shell/services/service.h"

namespace korvel::shell {

// listen, unlisten, emit and emit_to for pages.
class EventService final : public Service {
public:
    explicit EventService(Bridge& bridge) : m_bridge(bridge) { }
    void call(ServiceCall& call) override;

private:
    Bridge& m_bridge;
};

}
