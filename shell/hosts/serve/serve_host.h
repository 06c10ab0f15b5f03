#pragma once

#include "shell/bridge/host.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvel::shell {

class Application;

namespace serve {
struct ServeState;
}

// The serve host: the interface over HTTP and one WebSocket per page, on 127.0.0.1 only. Every
// request carries the token (in the address, then as a cookie); each page is a window with its label.
class ServeHost final : public Host {
public:
    explicit ServeHost(Application& app);
    ~ServeHost() override;

    // Binds 127.0.0.1:port (0: a free port). Answers the system's error text when it cannot.
    std::optional<std::string> listen(std::uint16_t port);
    // "http://127.0.0.1:PORT/?token=TOKEN"
    std::string address() const;
    // Runs the loop on this thread until SIGINT or SIGTERM. The start-up hook runs first.
    void run();

    std::string_view kind() const override { return "serve"; }
    void post_main(std::function<void()> work) override;
    std::vector<std::string> window_labels() const override;
    WindowError create_window(WindowOptions const& options) override;
    WindowError close_window(std::string const& label) override;
    WindowError focus_window(std::string const& label) override;
    WindowError unminimize_window(std::string const& label) override;
    void start_dragging(std::string const&) override { }
    void toggle_maximize(std::string const&) override { }
    void show_message(std::string const& window, Json options, std::function<void(Json)> done) override;
    WindowError open_file_dialog(std::string const& window, Json options, std::function<void(Json)> done) override;
    void popup_menu(std::string const& window, Json menu, Json at, std::function<void(Json)> done) override;

private:
    std::unique_ptr<serve::ServeState> m_state;
};

// "/index.html?window=LABEL#FRAGMENT" for a page such as "index.html#settings/general".
std::string serve_page_address(std::string const& page, std::string const& label);

}
