#pragma once
// The shell as a subsystem: the heartbeat and close protocol, the program's identity, the
// program log with its crash and diagnostic texts, the settings document, the page's files,
// links, system figures, and the update check, connectivity check and usage ping.
#include <functional>
#include <string>

#include "close_protocol.hpp"
#include "credentials.hpp"
#include "file_manager.hpp"
#include "subsystem.hpp"
#include "system_stats.hpp"

namespace wyr {

class ShellSubsystem : public Subsystem {
public:
    // quit is quit_app's action: the program's way out, which does not return; a test's
    // action may return, and quit_app then answers null. `credentials` keeps the settings'
    // passwords and keys, and outlives the subsystem's commands.
    // Files are shown and links opened through `files`.
    ShellSubsystem(std::function<void()> quit, CredentialStore& credentials,
                   FileManager& files = desktop_file_manager());

    // The rig connection's diagnostic text for the diagnostic log; until it is set the log
    // says the rig is not connected.
    void use_rig_diagnostics(std::function<std::string()> rig_text) { rig_text_ = std::move(rig_text); }

    std::string_view name() const override { return "shell"; }
    CommandList commands() override;

    // Also read by the main window's close handler.
    CloseState& close_state() { return close_; }
    // Also where the online services find the keys they upload with.
    CredentialStore& credentials() { return credentials_; }

private:
    const std::function<void()> quit_;
    CredentialStore& credentials_;
    FileManager& files_;
    std::function<std::string()> rig_text_;
    SystemSampler sampler_;
    CloseState close_;
};

}  // namespace wyr
