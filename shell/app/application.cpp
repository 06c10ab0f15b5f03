/*
 * Builder collects the plugin names, hooks, command handler and arguments, and build moves them
 * into an Application. The application does little itself: emits and channels go to its bridge,
 * window calls and main-loop work to its host. attach_host links the two by registering services
 * on the bridge, several of them built on the host. Until then the window calls answer an error
 * and posted work is dropped.
 */
#include "shell/app/application.h"

#include "shell/config/folders.h"
#include "shell/services/app_service.h"
#include "shell/services/dialog_service.h"
#include "shell/services/event_service.h"
#include "shell/services/menu_service.h"
#include "shell/services/process_service.h"
#include "shell/services/updater_service.h"
#include "shell/services/window_service.h"

#include <algorithm>

namespace korvel::shell {

namespace {

// What the four window calls answer while no host is attached.
char const* const no_host_text = "The shell has no host for windows";

}

// The bridge is built from m_context->access, so context must not be null and m_context has to
// stay declared ahead of m_bridge: members are initialised in the order of declaration, not of
// this list.
Application::Application(std::unique_ptr<AppContext> context, std::vector<std::string> plugins, SetupHook setup,
    CommandHandler handler, WindowEventHook window_events, std::vector<std::string> arguments)
    : m_context(std::move(context))
    , m_plugins(std::move(plugins))
    , m_setup(std::move(setup))
    , m_window_events(std::move(window_events))
    , m_arguments(std::move(arguments))
    , m_bridge(m_context->access, std::move(handler))
{
}

Application::~Application() = default;

void Application::attach_host(Host& host)
{
    // Kept as a plain pointer and not owned, so the host must stay alive for as long as window
    // calls or posted work can reach it.
    m_host = &host;
    auto const& config = m_context->config;
    m_bridge.add_service("event", std::make_shared<EventService>(m_bridge));
    m_bridge.add_service("app",
        std::make_shared<AppService>(AppIdentity { config.product_name, config.version, config.identifier, "0.1.1" }));
    m_bridge.add_service("window", std::make_shared<WindowService>(host));
    // Held in a local because the resources service is built on this same menu object.
    auto menus = std::make_shared<MenuService>(m_bridge, host);
    m_bridge.add_service("menu", menus);
    m_bridge.add_service("resources", std::make_shared<ResourcesService>(*menus));
    // Names must match exactly; one that is none of the three tested below adds no service and
    // raises no error.
    auto has = [this](char const* name) { return std::find(m_plugins.begin(), m_plugins.end(), name) != m_plugins.end(); };
    if (has("dialog"))
        m_bridge.add_service("dialog", std::make_shared<DialogService>(host));
    // One object handed to both the updater and the process service, which lets them share restart
    // state. It is made before either test, so each service gets one even when the other is not
    // registered.
    auto restart = std::make_shared<RestartTarget>();
    if (has("updater"))
        m_bridge.add_service("updater",
            std::make_shared<UpdaterService>(m_bridge, updater::updater_settings(config), config.version,
                installed_program_path(), restart));
    if (has("process"))
        m_bridge.add_service("process", std::make_shared<ProcessService>(m_arguments, restart));
}

void Application::run_setup()
{
    if (m_setup_done)
        return;
    // Set before the hook runs, so a hook that calls run_setup again returns at once, and one that
    // throws is not run a second time.
    m_setup_done = true;
    if (m_setup)
        m_setup(*this);
}

void Application::window_event(std::string const& window, WindowEvent event)
{
    if (m_window_events)
        m_window_events(*this, window, event);
}

bool Application::emit(std::string const& event, Json payload)
{
    return m_bridge.emit(event, std::move(payload));
}

bool Application::emit_text(std::string const& event, std::string payload_text)
{
    return m_bridge.emit_text(event, payload_text);
}

bool Application::emit_to(std::string const& window, std::string const& event, Json payload)
{
    return m_bridge.emit_to(window, event, std::move(payload));
}

Channel Application::channel(std::string const& window, std::uint64_t id)
{
    return m_bridge.channel(window, id);
}

void Application::post_main(std::function<void()> work)
{
    // Without a host the work is destroyed without being run, and the caller is not told.
    if (m_host)
        m_host->post_main(std::move(work));
}

std::string Application::cache_dir() const
{
    return application_cache_dir();
}

bool Application::has_window(std::string const& label) const
{
    if (!m_host)
        return false;
    auto labels = m_host->window_labels();
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

WindowError Application::create_window(WindowOptions const& options)
{
    return m_host ? m_host->create_window(options) : WindowError(no_host_text);
}

WindowError Application::close_window(std::string const& label)
{
    return m_host ? m_host->close_window(label) : WindowError(no_host_text);
}

WindowError Application::unminimize_window(std::string const& label)
{
    return m_host ? m_host->unminimize_window(label) : WindowError(no_host_text);
}

WindowError Application::focus_window(std::string const& label)
{
    return m_host ? m_host->focus_window(label) : WindowError(no_host_text);
}

Builder& Builder::plugin(std::string name)
{
    // The record is written first, since the next line moves name away; plugin("dialog") records
    // "plugin:dialog".
    m_registered.push_back("plugin:" + name);
    m_plugins.push_back(std::move(name));
    return *this;
}

Builder& Builder::setup(SetupHook hook)
{
    m_registered.push_back("setup");
    // A second call replaces the earlier hook, though the record then lists "setup" twice.
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler)
{
    m_registered.push_back("invoke_handler");
    m_handler = std::move(handler);
    return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook)
{
    m_registered.push_back("on_window_event");
    m_window_events = std::move(hook);
    return *this;
}

Builder& Builder::arguments(std::vector<std::string> arguments)
{
    m_arguments = std::move(arguments);
    return *this;
}

std::unique_ptr<Application> Builder::build(std::unique_ptr<AppContext> context)
{
    // Moves the parts out, so a builder is good for one application. m_registered is not moved,
    // and registered() still answers the full record afterwards.
    return std::make_unique<Application>(std::move(context), std::move(m_plugins), std::move(m_setup),
        std::move(m_handler), std::move(m_window_events), std::move(m_arguments));
}

}
