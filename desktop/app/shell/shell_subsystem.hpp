#pragma once
// The shell as a subsystem: the heartbeat and close protocol, the program's identity, the
// program log, the settings document and the page's text files.
#include <functional>

#include "close_protocol.hpp"
#include "credentials.hpp"
#include "subsystem.hpp"

namespace wyr {

class ShellSubsystem : public Subsystem {
public:
    // quit is quit_app's action: the program's way out, which does not return; a test's
    // action may return, and quit_app then answers null. `credentials` keeps the settings'
    // passwords and keys, and outlives the subsystem's commands.
    ShellSubsystem(std::function<void()> quit, CredentialStore& credentials);

    std::string_view name() const override { return "shell"; }
    CommandList commands() override;

    // Also read by the main window's close handler.
    CloseState& close_state() { return close_; }

private:
    const std::function<void()> quit_;
    CredentialStore& credentials_;
    CloseState close_;
};

}  // namespace wyr
