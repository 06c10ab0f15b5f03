#pragma once

#include "shell/bridge/host.h"

#include <memory>
#include <string>

namespace korvel::shell {

class Application;

struct DesktopOptions {
    // Lets WebKitWebDriver drive the windows (`korvel --automation`).
    bool automation { false };
};

// The desktop host: GTK 3 windows with WebKitGTK web views. Pages come from the built-in assets
// under the "korvel" scheme, local files under "asset"; requests arrive through the script
// message handler "korvel" and everything else goes back to the page through the program's web
// process extension (page_outbox.h), or as a call of a page function where that is missing.
// Opens no network port.
class DesktopHost final : public Host {
public:
    // Nothing when there is no display to open windows on; `error` then says why.
    static std::unique_ptr<DesktopHost> create(Application& app, DesktopOptions options, std::string& error);
    ~DesktopHost() override;

    // Opens the windows of the configuration, runs the start-up hook and then the GTK main loop
    // until the last window has closed (or SIGINT or SIGTERM).
    void run();

    std::string_view kind() const override { return "desktop"; }
    void post_main(std::function<void()> work) override;
    std::vector<std::string> window_labels() const override;
    WindowError create_window(WindowOptions const& options) override;
    WindowError close_window(std::string const& label) override;
    WindowError focus_window(std::string const& label) override;
    WindowError unminimize_window(std::string const& label) override;
    void start_dragging(std::string const& label) override;
    void toggle_maximize(std::string const& label) override;
    void show_message(std::string const& window, Json options, std::function<void(Json)> done) override;
    WindowError open_file_dialog(std::string const& window, Json options, std::function<void(Json)> done) override;
    void popup_menu(std::string const& window, Json menu, Json at, std::function<void(Json)> done) override;

    struct State;

private:
    DesktopHost(Application& app, DesktopOptions options);
    std::unique_ptr<State> m_state;
};

// "korvel://localhost/index.html?window=LABEL#FRAGMENT" for a page such as "index.html#settings/x".
std::string desktop_page_address(std::string const& page, std::string const& label);

}
