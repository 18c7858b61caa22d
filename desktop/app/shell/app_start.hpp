#pragma once
// The start of the back end: the subsystems and the dispatcher, the context built
// on its large-stack thread, the bridge and the windows, the setup step once the event
// loop runs, and the loop itself. Every way out goes through app_shutdown.
#include <cstdint>

namespace wyr {

class InstanceGuard;
class Application;
class WindowSystem;

struct LaunchOptions {
    // No window: the page's address goes to standard output for a browser.
    bool headless = false;
    std::uint16_t port = 0;
};

// Runs the program until it ends; guard (may be null: no single-instance guard could be
// set up) takes later launches' hand-overs. Headless needs no display, otherwise
// open_display must have succeeded.
[[noreturn]] void app_run(const LaunchOptions& options, InstanceGuard* guard);

// Once the event loop runs, on its thread: the data folder, the panic hook, the program log
// with its start lines, the window watchdog, then the subsystems' start steps.
void app_setup(WindowSystem& windows, Application& app);

}  // namespace wyr
