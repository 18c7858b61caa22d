#pragma once
// The main window's close button while the front end may want to ask the user first.
#include <cstdint>

namespace wyr {

class EventSink;
class ManagedState;

enum class CloseAction {
    close,      // the front end is not ready: the window closes (the program shuts down)
    ignore,     // less than 300 ms after the last announcement
    announce,   // "close-requested" goes to the front end
    shut_down,  // more than 1 s after an announcement the front end never answered
};

inline constexpr std::uint64_t kCloseIgnoreMs = 300;
inline constexpr std::uint64_t kCloseUnansweredMs = 1000;

// Decides a close request of the main window made at process-clock time now_ms, and on
// announce records it (LAST_CLOSE_MS = now_ms, CLOSE_DIALOG_OPEN = false).
CloseAction main_close_requested(std::uint64_t now_ms);

// Decides a close request made now and carries it out: announce emits "close-requested",
// close and shut_down end the program through app_shutdown.
void handle_main_close_request(EventSink& events, ManagedState& state);

}  // namespace wyr
