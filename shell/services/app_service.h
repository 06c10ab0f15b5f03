/*
 * Pairs a plain record of the application's identity with a service that keeps its own copy, so
 * that answering needs no lock or outside lookup.
 */
#pragma once

#include "shell/services/service.h"

#include <string>

namespace korvel::shell {

struct AppIdentity {
    std::string name;
    std::string version;
    std::string identifier;
    std::string shell_version;
};

// The application's name, version and identifier for pages.
class AppService final : public Service {
public:
    explicit AppService(AppIdentity identity) : m_identity(std::move(identity)) { }
    void call(ServiceCall& call) override;
    bool answers_in_place(std::string_view) const override { return true; }

private:
    AppIdentity m_identity;
};

}
