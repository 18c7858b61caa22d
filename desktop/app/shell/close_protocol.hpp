#pragma once
// The main window's close button while the front end may want to ask the user first.
#include <atomic>
#include <cstdint>
#include <functional>

namespace wyr {

class EventSink;

// Shared by the close commands (frontend_ready, close_dialog_state) and the window-event
// handler, which run on different threads.
struct CloseState {
    // The front end has registered its handling of "close-requested"; never cleared.
    std::atomic<bool> frontend_ready{false};
    // The front end reports its close dialog as open.
    std::atomic<bool> dialog_open{false};
    // uptime_ms of the last announced close request; 0 = none.
    std::atomic<std::uint64_t> last_close_ms{0};
};

enum class CloseAction {
    close,      // the front end is not ready: the window closes (the program shuts down)
    ignore,     // less than 300 ms after the last announcement
    announce,   // "close-requested" goes to the front end
    shut_down,  // more than 1 s after an announcement the front end never answered
};

inline constexpr std::uint64_t kCloseIgnoreMs = 300;
inline constexpr std::uint64_t kCloseUnansweredMs = 1000;

// Decides a close request of the main window made at process-clock time now_ms, and on
// announce records it (last_close_ms = now_ms, dialog_open = false).
CloseAction main_close_requested(CloseState& state, std::uint64_t now_ms);

// Decides a close request made now and carries it out: announce emits "close-requested",
// close and shut_down call shut_down (the program's way out).
void handle_main_close_request(CloseState& state, EventSink& events, const std::function<void()>& shut_down);

}  // namespace wyr
