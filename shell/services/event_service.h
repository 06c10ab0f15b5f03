/*
 * Declares the service that hands event commands to a bridge it refers to but does not own, so the
 * bridge must outlive it.
 */
#pragma once

#include "shell/services/service.h"

namespace korvel::shell {

// listen, unlisten, emit and emit_to for pages.
class EventService final : public Service {
public:
    explicit EventService(Bridge& bridge) : m_bridge(bridge) { }
    void call(ServiceCall& call) override;
    bool answers_in_place(std::string_view) const override { return true; }

private:
    Bridge& m_bridge;
};

}
