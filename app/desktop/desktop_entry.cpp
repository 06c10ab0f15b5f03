/*
 * Implements DesktopWindow over a shell DesktopHost that it owns, and exports the function that
 * creates both; the mount dialogs and the icon theme name come from the GTK helpers beside it.
 */
#include "app/desktop/desktop_window.h"

#include "app/desktop/gtk_icon_theme.h"
#include "app/desktop/gtk_mount_dialogs.h"

#include <type_traits>

namespace korvel {

namespace {

class GtkDesktopWindow final : public DesktopWindow {
public:
    explicit GtkDesktopWindow(std::unique_ptr<shell::DesktopHost> host) : m_host(std::move(host)) { }

    shell::Host& host() override { return *m_host; }
    void run() override { m_host->run(); }
    std::shared_ptr<native::MountDialogs> mount_dialogs() override { return gtk_mount_dialogs(); }
    std::function<std::string()> icon_theme_name() override { return gtk_icon_theme_name(); }

private:
    std::unique_ptr<shell::DesktopHost> m_host;
};

}

}

// C linkage keeps the symbol unmangled, so that a lookup by the text in open_desktop_entry finds
// it.
extern "C" std::unique_ptr<korvel::DesktopWindow> korvel_open_desktop(korvel::shell::Application& app,
    korvel::shell::DesktopOptions options, std::string& error)
{
    auto host = korvel::shell::DesktopHost::create(app, options, error);
    if (!host)
        return nullptr;
    return std::make_unique<korvel::GtkDesktopWindow>(std::move(host));
}

// A lookup by name checks no types, so a signature that drifts from OpenDesktop must fail here, at
// build time.
static_assert(std::is_same_v<decltype(korvel_open_desktop), korvel::OpenDesktop>);
