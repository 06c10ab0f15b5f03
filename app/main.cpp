#include "app/commands/dispatch.h"
#include "app/native/mount_operation.h"
#include "app/setup/context_thread.h"
#include "app/setup/pool_work.h"
#include "app/setup/setup_app.h"
#include "app/setup/window_events.h"
#include "app/state/app_state.h"
#include "app/version.h"
#include "core/remote/sftp/connection.h"
#include "core/runtime/runtime.h"
#include "shell/app/application.h"
#include "shell/assets/embedded.h"
#include "shell/hosts/serve/serve_host.h"
#if KORVEL_HAVE_DESKTOP
#include "app/setup/load_desktop.h"
#endif

#include <pthread.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
    bool version { false };
    bool serve { false };
    bool automation { false };
    std::uint16_t port { 0 };
};

std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--version") {
            options.version = true;
            continue;
        }
        if (argument == "--serve") {
            options.serve = true;
            continue;
        }
        if (argument == "--automation") {
            options.automation = true;
            continue;
        }
        if (argument == "--port" && i + 1 < argc) {
            std::string_view value = argv[++i];
            unsigned port = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (error != std::errc() || end != value.data() + value.size() || port > 65535)
                return std::nullopt;
            options.port = static_cast<std::uint16_t>(port);
            continue;
        }
        return std::nullopt;
    }
    if (options.serve && options.automation)
        return std::nullopt;
    return options;
}

// SIGINT and SIGTERM stay blocked from the program's first instruction (below), in this thread and
// every thread it starts, until the host has its handler for them: a signal during the start then
// waits, and ends the program as it would once it runs. Children get an empty mask from their
// spawners.
sigset_t quit_signals()
{
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    return quit;
}

void hold_quit_signals(int how)
{
    auto quit = quit_signals();
    pthread_sigmask(how, &quit, nullptr);
}

// The dynamic linker runs the program's preinit functions before the initialisers of any shared
// library, and a library may start a thread in its own (JavaScriptCore does): that thread takes
// the mask of the one that makes it, and would take a SIGTERM by its default action for good. So
// the signals are held before any library's code runs; only the linker's own work comes earlier,
// which is why the program file links none of the window's many libraries (load_desktop.h).
void hold_quit_signals_at_load(int, char**, char**)
{
    hold_quit_signals(SIG_BLOCK);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const hold_at_load)(int, char**, char**) = hold_quit_signals_at_load;

// A signal that came while they were held: the program ends before it opens anything.
bool quit_signal_held()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

}

#if defined(__SANITIZE_ADDRESS__)
// g++ 12's sanitizer runtime misreads the thread-local blocks that glibc (2.35 on) makes for the
// libraries of a module loaded later, as the desktop module's are, and its leak check then
// crashes. Left alone, those blocks are still scanned: the leak check counts every allocation of
// the dynamic linker as reachable and looks inside it.
extern "C" [[gnu::used]] char const* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

int main(int argc, char** argv)
{
    using namespace korvel;
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: korvel [--version] [--automation | --serve [--port N]]\n");
        return 2;
    }
    if (options->version) {
        std::printf("%s %s\n", product_name, product_version);
        return 0;
    }

    // A large folder's entries are made on several threads, each allocating in an arena of its own.
    // With the allocator's own threshold, which rises with the large blocks it has freed, those
    // arenas keep hundreds of megabytes once the listing is gone; a fixed one gives it back as it is
    // freed.
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);

    Runtime runtime;
    AppState state;
    // The dispatcher needs the application it answers through, which the builder makes last.
    shell::CommandHandler dispatch;
    shell::Builder builder;
    builder.plugin("dialog")
        .plugin("updater")
        .plugin("process")
        .setup([&state](shell::Application& app) { setup_app(app, state); })
        .invoke_handler([&dispatch](shell::Request& request) { return dispatch && dispatch(request); })
        .on_window_event([](shell::Application& app, std::string const& window, shell::WindowEvent event) {
            on_window_event(app, window, event);
        })
        .arguments(std::vector<std::string>(argv, argv + argc));

    auto outcome = build_context_on_thread([] { return shell::app_context(shell::embedded_assets()); });
    if (!outcome.context) {
        std::fprintf(stderr, "korvel: the built-in configuration failed during its creation: %s\n",
            outcome.error.c_str());
        return context_failure_status;
    }
    auto app = builder.build(std::move(outcome.context));
    app->set_blocking_work(std::make_shared<PoolWork>(runtime));
    dispatch = make_command_handler(CommandEnvironment { *app, state, runtime });
    app->bridge().set_in_place_commands(runs_in_place);

    // Job, connection and terminal threads use the application, the state objects and libssh:
    // end and join them before those go away. Log-in questions are refused first, so no
    // connection waits for an answer, and jobs are cancelled before their connections close, so
    // they end as cancelled.
    auto finish = [&] {
        if (state.servers && state.servers->prompter)
            state.servers->prompter->refuse_all();
        // A share's mount whose dialog the closed window showed would wait for it for good.
        native::abandon_mount_operations();
        if (state.jobs)
            state.jobs->cancel_all();
        (void)remote::sftp::stop_connections(std::chrono::seconds(5));
        if (state.jobs)
            (void)state.jobs->cancel_all_and_wait(std::chrono::seconds(10));
        if (state.terminals)
            (void)state.terminals->close_all(std::chrono::seconds(5));
        runtime.stop();
    };
    if (!options->serve) {
#if KORVEL_HAVE_DESKTOP
        std::string error;
        if (auto desktop = open_desktop(*app, { options->automation }, error)) {
            app->attach_host(desktop->host());
            state.mount_dialogs = desktop->mount_dialogs();
            state.icon_theme_name = desktop->icon_theme_name();
            if (quit_signal_held()) {
                finish();
                return 0;
            }
            hold_quit_signals(SIG_UNBLOCK);
            desktop->run();
            finish();
            return 0;
        }
#else
        std::string error = "this build has no desktop window; run `korvel --serve` and open the address it prints";
#endif
        std::fprintf(stderr, "korvel: %s\n", error.c_str());
        return 1;
    }
    shell::ServeHost host(*app);
    app->attach_host(host);
    if (auto error = host.listen(options->port)) {
        std::fprintf(stderr, "error while running Korvel: %s\n", error->c_str());
        return 1;
    }
    if (quit_signal_held()) {
        finish();
        return 0;
    }
    hold_quit_signals(SIG_UNBLOCK);
    std::printf("Korvel is serving at %s\n", host.address().c_str());
    std::fflush(stdout);
    host.run();
    finish();
    return 0;
}
