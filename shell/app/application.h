#pragma once

#include "shell/bridge/bridge.h"
#include "shell/bridge/host.h"
#include "shell/config/app_context.h"
#include "shell/hosts/blocking_work.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel::shell {

class Application;

using SetupHook = std::function<void(Application& app)>;
using WindowEventHook = std::function<void(Application& app, std::string const& window, WindowEvent event)>;

// The running application: its context, its bridge and the host that shows its windows. It is the
// handle that commands use to reach the shell.
class Application final : public AppHandle {
public:
    Application(std::unique_ptr<AppContext> context, std::vector<std::string> plugins, SetupHook setup,
        CommandHandler handler, WindowEventHook window_events, std::vector<std::string> arguments);
    ~Application() override;

    AppContext const& context() const { return *m_context; }
    Bridge& bridge() { return m_bridge; }

    // How the hosts run work that may block on a file system; the program sets it before it
    // makes a host.
    void set_blocking_work(std::shared_ptr<BlockingWork> work) { m_blocking_work = std::move(work); }
    std::shared_ptr<BlockingWork> const& blocking_work() const { return m_blocking_work; }

    // Gives the application the host that shows its windows and registers the shell's services.
    void attach_host(Host& host);
    // Runs the start-up hook; the host calls it once on its main loop, before the first request.
    void run_setup();
    // The host reports every window event here.
    void window_event(std::string const& window, WindowEvent event);

    bool emit(std::string const& event, Json payload) override;
    bool emit_text(std::string const& event, std::string payload_text) override;
    bool emit_to(std::string const& window, std::string const& event, Json payload) override;
    Channel channel(std::string const& window, std::uint64_t id) override;
    void post_main(std::function<void()> work) override;
    std::string cache_dir() const override;

    bool has_window(std::string const& label) const override;
    WindowError create_window(WindowOptions const& options) override;
    WindowError close_window(std::string const& label) override;
    WindowError unminimize_window(std::string const& label) override;
    WindowError focus_window(std::string const& label) override;

private:
    std::unique_ptr<AppContext> m_context;
    std::vector<std::string> m_plugins;
    SetupHook m_setup;
    WindowEventHook m_window_events;
    std::vector<std::string> m_arguments;
    Bridge m_bridge;
    std::shared_ptr<BlockingWork> m_blocking_work;
    Host* m_host { nullptr };
    bool m_setup_done { false };
};

// Assembles the application in the order of registration: the optional services ("dialog",
// "updater", "process"), the start-up hook, the command dispatcher and the window-event hook.
class Builder {
public:
    Builder& plugin(std::string name);
    Builder& setup(SetupHook hook);
    Builder& invoke_handler(CommandHandler handler);
    Builder& on_window_event(WindowEventHook hook);
    Builder& arguments(std::vector<std::string> arguments);

    // What was registered, in order, for the start-up record.
    std::vector<std::string> const& registered() const { return m_registered; }

    std::unique_ptr<Application> build(std::unique_ptr<AppContext> context);

private:
    std::vector<std::string> m_plugins;
    std::vector<std::string> m_registered;
    SetupHook m_setup;
    CommandHandler m_handler;
    WindowEventHook m_window_events;
    std::vector<std::string> m_arguments;
};

}
