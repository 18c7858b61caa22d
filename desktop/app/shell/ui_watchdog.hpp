#pragma once
// The back end's guard against a dead page: reloads the main window's page when the
// page's heartbeat (ui_alive) has been silent too long, and counts the reloads.
#include <chrono>
#include <cstdint>
#include <functional>

#include "ui_heartbeat.hpp"
#include "windows.hpp"

namespace wyr {

struct WatchdogTiming {
    std::chrono::milliseconds check_every{15000};
    // Only a silence of more than this reloads the page.
    std::uint64_t silence_limit_ms = 150000;

    // Developer and test knob: WYR_WATCHDOG_CHECK_MS and WYR_WATCHDOG_SILENCE_MS (positive
    // whole milliseconds) shorten the two times; read once at start, anything else is ignored.
    static WatchdogTiming from_environment();
};

class UiWatchdog {
public:
    struct Hooks {
        // The main window as the shell sees it; a failed query answers visible and not minimised.
        std::function<MainWindowState()> main_window;
        // Reloads the main window's page; a failed request is ignored.
        std::function<void()> reload_main;
        // A transmission runs or is armed: the page is then never reloaded.
        std::function<bool()> transmitting;
    };

    // `now_ms` reads the clock the heartbeat is kept on; tests pass one they move by hand.
    UiWatchdog(Hooks hooks, WatchdogTiming timing, std::function<std::uint64_t()> now_ms = uptime_ms);

    // One check on the heartbeat; true when it reloaded the page.
    bool check();
    // Checks every check_every, for the rest of the process.
    [[noreturn]] void run();

private:
    std::uint64_t ms_since(std::uint64_t earlier) const;

    Hooks hooks_;
    WatchdogTiming timing_;
    std::function<std::uint64_t()> now_ms_;
};

}  // namespace wyr
