/*
 * Decides what a click on the main window's close button does from the time since the last
 * announced request, then carries it out.
 */
#include "close_protocol.hpp"

#include "command_handler.hpp"
#include "ui_heartbeat.hpp"

namespace wyr {

CloseAction main_close_requested(CloseState& state, std::uint64_t now_ms) {
    if (!state.frontend_ready.load()) return CloseAction::close;
    const std::uint64_t last = state.last_close_ms.load();
    if (last != 0) {
        // A clock reading behind the stored one counts as 0 ms, which is ignored, instead of
        // wrapping to a huge unsigned gap.
        const std::uint64_t since = now_ms > last ? now_ms - last : 0;
        if (since < kCloseIgnoreMs) return CloseAction::ignore;
        // From 300 to 1000 ms, or later with the dialog open, the request is announced again.
        if (since > kCloseUnansweredMs && !state.dialog_open.load()) return CloseAction::shut_down;
    }
    state.last_close_ms.store(now_ms);
    state.dialog_open.store(false);
    return CloseAction::announce;
}

void handle_main_close_request(CloseState& state, EventSink& events, const std::function<void()>& shut_down) {
    switch (main_close_requested(state, uptime_ms())) {
        case CloseAction::announce:
            events.emit("close-requested", nullptr);
            return;
        case CloseAction::ignore:
            return;
        case CloseAction::close:
        case CloseAction::shut_down:
            shut_down();
    }
}

}  // namespace wyr
