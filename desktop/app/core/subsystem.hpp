#pragma once
// What a subsystem hands the application: its command table, its start step and the
// steps it needs run when the program ends. Each subsystem owns its state object and
// builds its handlers over it, so a handler reaches only what its subsystem holds.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatcher.hpp"

namespace wyr {

// The order in which the program ends: whatever keys the radio or sends goes first, the
// database last. Steps of one phase run in the order of their subsystems.
enum class ShutdownPhase { halt_transmission, unkey, stop_link, stop_reception, close_database };

struct ShutdownStep {
    // How the program log names the step when it fails ("stopping the data link").
    std::string name;
    ShutdownPhase phase;
    std::function<void()> run;
    // Set: the step runs on a thread of its own, and the next step starts when it ends or
    // after this long, whichever comes first (a radio that never answers must not hold
    // back the other stops).
    std::optional<std::chrono::milliseconds> wait_at_most = std::nullopt;
};

class Subsystem {
public:
    virtual ~Subsystem() = default;

    // The owner name of its commands in the command list ("shell", "receive", ...).
    virtual std::string_view name() const = 0;
    // Asked once, when the application is built.
    virtual CommandList commands() = 0;
    // Once the event loop runs, after the shell's own setup.
    virtual void start() {}
    virtual std::vector<ShutdownStep> shutdown_steps() { return {}; }
    // A transmission runs or is armed: the page's watchdog then never reloads the page.
    virtual bool transmitting() const { return false; }
};

}  // namespace wyr
