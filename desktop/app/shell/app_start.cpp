#include "app_start.hpp"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include "application.hpp"
#include "applog.hpp"
#include "bridge_access.hpp"
#include "bridge_server.hpp"
#include "close_protocol.hpp"
#include "embedded_assets.hpp"
#include "event_relay.hpp"
#include "files.hpp"
#include "gtk_windows.hpp"
#include "identity.hpp"
#include "process_guards.hpp"
#include "program_subsystems.hpp"
#include "ptt_watcher.hpp"
#include "shell_requests.hpp"
#include "shutdown.hpp"
#include "single_instance.hpp"
#include "ui_watchdog.hpp"

namespace wyr {
namespace {

// What the windows and the bridge are built from.
struct AppContext {
    std::string token;
};

AppContext build_context() {
    if (find_embedded_file("/") == nullptr) throw std::runtime_error("the embedded front end has no page");
    return {make_launch_token()};
}

AppContext context_on_large_stack() {
    std::optional<AppContext> context;
    const std::exception_ptr failure = run_on_context_thread([&] { context = build_context(); });
    if (!failure) return std::move(*context);
    std::string what = "unknown failure";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {}
    std::fprintf(stderr, "wyr-decoder: the generated application context failed during its creation: %s\n",
                 what.c_str());
    std::fflush(nullptr);
    _exit(kFatalExitStatus);
}

// Runs task once the GTK loop runs.
void when_loop_runs(std::function<void()> task) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void setup_logging_failures(WindowSystem& windows, Application& app) {
    try {
        app_setup(windows, app);
    } catch (...) {
        log_panic("setup");
    }
}

// A bridge that keeps failing ends the program rather than leave a page without a back end.
ServingPolicy bridge_policy(Application& app) {
    return {.on_failed = [&app] { app_shutdown(app); }};
}

// The bridge's loop is the event loop; the page's address goes to standard output.
[[noreturn]] void run_headless(boost::asio::io_context& io, BridgeServer& server, WindowSystem& windows,
                               Application& app, const std::string& address) {
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&app](const boost::system::error_code&, int) { app_shutdown(app); });
    boost::asio::post(io, [&windows, &app] { setup_logging_failures(windows, app); });
    std::cout << address << std::endl;
    server.serve(bridge_policy(app));
    app_shutdown(app);
}

// The GTK loop is the event loop, on the main thread; the bridge runs on a thread of its own.
[[noreturn]] void run_desktop(BridgeServer& server, GtkWindows& desktop, Application& app) {
    spawn_detached("bridge", [&server, &app] { server.serve(bridge_policy(app)); });
    desktop.show_main();
    when_loop_runs([&desktop, &app] { setup_logging_failures(desktop, app); });
    const auto on_signal = [](gpointer data) -> gboolean { app_shutdown(*static_cast<Application*>(data)); };
    g_unix_signal_add(SIGINT, on_signal, &app);
    g_unix_signal_add(SIGTERM, on_signal, &app);
    gtk_main();
    app_shutdown(app);
}

}  // namespace

void app_setup(WindowSystem& windows, Application& app) {
    // Created here, used by whatever needs it later; a failure shows where it is used.
    (void)app_data_dir();
    install_panic_hook();
    set_crash_action(transmit::ptt_watcher_crash_notice);
    if (const auto data = app_data_dir(); data.ok()) {
        install_program_log(data.value());
        std::error_code ec;
        if (std::filesystem::is_directory(data.value() / "logs", ec))
            program_log_line("app", fmt::format("start {} linux", kProgramVersion));
    }
    program_log_line("app", "webview " + webview_version());
    const WatchdogTiming timing = WatchdogTiming::from_environment();
    spawn_detached("window watchdog", [&windows, &app, timing] {
        UiWatchdog watchdog({[&windows] { return windows.main_window_state(); },
                             [&windows] { windows.reload("main"); }, [&app] { return app.transmitting(); }},
                            timing);
        watchdog.run();
    });
    app.start();
}

void app_run(const LaunchOptions& options, InstanceGuard* guard) {
    // Nothing here is ever destroyed: the process ends through app_shutdown's exit.
    auto* events = new EventRelay;
    // quit_app and the window's close end the program through every subsystem's steps, and
    // the application is made of the subsystems, the shell included: they reach it here.
    static Application* app = nullptr;
    const std::function<void()> quit = [] { app_shutdown(*app); };
    auto* credentials = new SecretServiceStore(std::string(kAppIdentifier));
    auto shell = std::make_unique<ShellSubsystem>(quit, *credentials);
    CloseState& close_state = shell->close_state();
    const auto main_close = [events, &close_state, quit] {
        handle_main_close_request(close_state, *events, quit);
    };
    // Set once it listens, before any page can connect or the watchdog looks.
    static BridgeServer* server = nullptr;
    GtkWindows* desktop = options.headless ? nullptr : new GtkWindows(main_close);
    WindowSystem* windows =
        desktop ? static_cast<WindowSystem*>(desktop) : new HeadlessWindows(*events, main_close, [] {
            return server != nullptr && server->has_window("main");
        });
    auto window_requests =
        std::make_unique<WindowRequests>(*windows, *events, DialogAnswers::from_environment());
    app = new Application(*events, program_subsystems(*events, std::move(shell), std::move(window_requests)));
    const AppContext context = context_on_large_stack();

    auto* io = new boost::asio::io_context;
    std::uint16_t port = 0;
    try {
        server = new BridgeServer(*io, *app, context.token);
        port = server->listen(options.port);
    } catch (const std::exception& e) {
        fatal_panic(fmt::format("error while running WYR Decoder: {}", e.what()));
    }
    events->attach(server);
    if (options.port != 0 && port != options.port)
        fmt::print(stderr, "wyr-decoder: port {} is taken; using {}\n", options.port, port);
    fmt::print(stderr, "wyr-decoder: serving http://127.0.0.1:{}/\n", port);
    const std::string address = start_address(port, context.token);
    if (guard != nullptr) {
        guard->serve([windows, address](HandoverMessage message) {
            program_log_line(
                "app", fmt::format(
                           "a second launch was handed over ({} arguments); bringing the main window forward",
                           message.arguments.size()));
            windows->present_main();
            return address;
        });
    }

    if (options.headless) run_headless(*io, *server, *windows, *app, address);
    desktop->set_page(port, context.token);
    run_desktop(*server, *desktop, *app);
}

}  // namespace wyr
