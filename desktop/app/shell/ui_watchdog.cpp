#include "ui_watchdog.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "applog.hpp"
#include "ui_heartbeat.hpp"

namespace wyr {
namespace {

std::uint64_t positive_ms_from_env(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr) return fallback;
    const std::string_view text(value);
    std::uint64_t ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    return ec == std::errc() && end == text.data() + text.size() && ms > 0 ? ms : fallback;
}

}  // namespace

WatchdogTiming WatchdogTiming::from_environment() {
    WatchdogTiming timing;
    timing.check_every = std::chrono::milliseconds(positive_ms_from_env(
        "WYR_WATCHDOG_CHECK_MS", static_cast<std::uint64_t>(timing.check_every.count())));
    timing.silence_limit_ms = positive_ms_from_env("WYR_WATCHDOG_SILENCE_MS", timing.silence_limit_ms);
    return timing;
}

UiWatchdog::UiWatchdog(Hooks hooks, WatchdogTiming timing, std::function<std::uint64_t()> now_ms)
    : hooks_(std::move(hooks)), timing_(timing), now_ms_(std::move(now_ms)) {}

std::uint64_t UiWatchdog::ms_since(std::uint64_t earlier) const {
    const std::uint64_t now = now_ms_();
    return now > earlier ? now - earlier : 0;
}

bool UiWatchdog::check() {
    const std::uint64_t heartbeat = UI_HEARTBEAT_MS.load();
    if (heartbeat == 0) return false;
    const MainWindowState window = hooks_.main_window();
    // No page is open (headless, between pages), or a hidden or minimised window's page is not
    // painted: its silence starts on its return, so a page just opened has the whole limit.
    if (!window.exists || !window.visible || window.minimised) {
        UI_HEARTBEAT_MS.store(now_ms_());
        return false;
    }
    if (ms_since(heartbeat) <= timing_.silence_limit_ms) return false;
    // A reload in the middle of a transmission would take its controls away from the operator.
    if (hooks_.transmitting()) return false;
    const std::uint32_t restart = UI_RESTART_COUNT.fetch_add(1) + 1;
    program_log_line("ui",
                     fmt::format("window page stopped answering for {} s (the 'page is having a problem' / "
                                 "black screen): reloading it, restart number {} since the program started",
                                 ms_since(heartbeat) / 1000, restart));
    UI_HEARTBEAT_MS.store(now_ms_());
    hooks_.reload_main();
    return true;
}

void UiWatchdog::run() {
    for (;;) {
        std::this_thread::sleep_for(timing_.check_every);
        try {
            check();
        } catch (...) {
            log_panic("window watchdog");
        }
    }
}

}  // namespace wyr
