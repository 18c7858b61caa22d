/*
 * Decides what the main window's close button does from shared state (the ready flag, the time of
 * the last announcement and the dialog flag), then emits the event or shuts down.
 */
#include "close_protocol.hpp"

#include "command_handler.hpp"
#include "lib.hpp"
#include "shutdown.hpp"
#include "ui_heartbeat.hpp"

namespace wyr {

CloseAction main_close_requested(std::uint64_t now_ms) {
    if (!FRONTEND_READY.load()) return CloseAction::close;
    const std::uint64_t last = LAST_CLOSE_MS.load();
    if (last != 0) {
        // A clock reading at or before last counts as 0; unsigned subtraction would wrap to a huge
        // wait.
        const std::uint64_t since = now_ms > last ? now_ms - last : 0;
        if (since < kCloseIgnoreMs) return CloseAction::ignore;
        // After an announcement at 5000, 5200 is ignored, 5300 to 6000 announces afresh, and 6001
        // shuts down unless the dialog flag is set.
        if (since > kCloseUnansweredMs && !CLOSE_DIALOG_OPEN.load()) return CloseAction::shut_down;
    }
    LAST_CLOSE_MS.store(now_ms);
    CLOSE_DIALOG_OPEN.store(false);
    return CloseAction::announce;
}

void handle_main_close_request(EventSink& events, ManagedState& state) {
    switch (main_close_requested(uptime_ms())) {
        case CloseAction::announce:
            events.emit("close-requested", nullptr);
            return;
        case CloseAction::ignore:
            return;
        case CloseAction::close:
        case CloseAction::shut_down:
            app_shutdown(state);
    }
}

}  // namespace wyr
