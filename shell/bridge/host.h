#pragma once

#include "shell/bridge/request.h"
#include "shell/bridge/window_options.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::shell {


// What a host (the desktop windows, or the browser pages of the serve host) does for the shell.
// Window operations may be called from any thread; the host carries them out on its main loop.
class Host {
public:
    virtual ~Host() = default;
    // "desktop" or "serve", as the page script reports it.
    virtual std::string_view kind() const = 0;
    virtual void post_main(std::function<void()> work) = 0;

    virtual std::vector<std::string> window_labels() const = 0;
    // Refused when a window with that label is open.
    virtual WindowError create_window(WindowOptions const& options) = 0;
    virtual WindowError close_window(std::string const& label) = 0;
    virtual WindowError focus_window(std::string const& label) = 0;
    virtual WindowError unminimize_window(std::string const& label) = 0;
    virtual void start_dragging(std::string const& label) = 0;
    virtual void toggle_maximize(std::string const& label) = 0;

    // Shows a message dialog for the window and calls `done` with the answer (true for OK, false
    // otherwise); never when the window is gone.
    virtual void show_message(std::string const& window, Json options, std::function<void(Json)> done) = 0;
    // Shows a file chooser; `done` gets the chosen path(s) or null. A host without one answers the
    // error text instead, and `done` is not called.
    virtual WindowError open_file_dialog(std::string const& window, Json options, std::function<void(Json)> done) = 0;
    // Pops the menu (its model as JSON) up in the window; `done` gets the chosen item's id or null.
    virtual void popup_menu(std::string const& window, Json menu, Json at, std::function<void(Json)> done) = 0;
};

}
