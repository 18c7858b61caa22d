#pragma once
// WYR Remote, the phone companion, as a subsystem: the phone link's record and its commands.
#include <memory>

#include "account_commands.hpp"
#include "account_tokens.hpp"
#include "subsystem.hpp"
#include "wyr_app_host.hpp"
#include "wyr_app.hpp"

namespace wyr::phone {

inline constexpr std::string_view kTurnOnFirst = "Turn on WYR Remote first.";
inline constexpr std::string_view kNotConnectedYet = "Not connected to the account yet. Try again in a moment.";
inline constexpr std::string_view kNoPairingCode = "A pairing code could not be made. Try again.";
// The linked decoder's waits for its relay link before a pairing start gives up.
inline constexpr int kPairWaitAttempts = 20;
inline constexpr std::chrono::milliseconds kPairWaitPause{250};

// The longest arming a phone may ask for, as the settings give it, within 30 s .. 1 h.
std::uint16_t clamp_max_arm_secs(std::uint16_t seconds);

class PhoneSubsystem final : public Subsystem {
public:
    // A setup without a token refresh or claim poll of its own gets the account service's.
    explicit PhoneSubsystem(PhoneSetup setup);
    // The claim polls end first, then the record with its tasks (which may still fetch a token).
    ~PhoneSubsystem() override;

    std::string_view name() const override { return "phone"; }
    CommandList commands() override;
    std::vector<ShutdownStep> shutdown_steps() override;
    // An armed phone counts as transmitting: the page must not be reloaded under it.
    bool transmitting() const override;

    WyrApp& app() { return *app_; }

private:
    std::unique_ptr<WyrApp> app_;
    std::unique_ptr<WyrAppHost> host_;
    std::unique_ptr<AccountTokens> tokens_;
    std::unique_ptr<AccountCommands> account_;
};

}  // namespace wyr::phone
