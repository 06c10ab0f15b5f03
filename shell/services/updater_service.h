#pragma once

#include "shell/services/restart_target.h"
#include "shell/services/service.h"
#include "shell/services/updater/feed.h"
#include "shell/services/updater/settings.h"

#include <memory>
#include <mutex>
#include <optional>

namespace korvel::shell {

// The update check and install: "check" answers null or {version, currentVersion, date, body};
// "download_and_install" reports {"event": "Started" | "Progress" | "Finished"} on the page's
// "onEvent" channel and then answers. Both run off the main thread.
class UpdaterService final : public Service {
public:
    UpdaterService(Bridge& bridge, updater::UpdaterSettings settings, std::string current_version,
        std::string installed_program, std::shared_ptr<RestartTarget> restart);
    void call(ServiceCall& call) override;

    struct State {
        updater::UpdaterSettings settings;
        std::string current_version;
        std::string installed_program;
        std::shared_ptr<RestartTarget> restart;
        std::mutex mutex;
        std::optional<updater::Offer> offer;
        bool installing { false };
    };

private:
    Bridge& m_bridge;
    std::shared_ptr<State> m_state;
};

// The program's own file, as /proc/self/exe names it at start.
std::string installed_program_path();

}
