#pragma once
// The remote service: what a paired phone may do to the decoder. Every operation changes the
// service and returns the actions its owner carries out, in order; it does no input or output
// and has no lock of its own (it lives under the phone link's lock).
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wyr/remote/decoder.hpp"
#include "wyr/remote/decoder_messages.hpp"
#include "wyr/remote/phone_messages.hpp"
#include "wyr/remote/txguard.hpp"

namespace wyr::remote {

// The account state of the phone link, in its variant order.
enum class LinkStateKind { initial, active, not_paired, no_plan, declaration, suspended, unreachable, removed, error };
struct LinkState {
    LinkStateKind kind = LinkStateKind::initial;
    std::string error_text;  // the server's message, for `error`
};
// Whether phone commands pass in this state.
bool link_state_passes(LinkStateKind kind);

struct ServiceOutput {
    // Halt the transmitter at once.
    struct StopTx {};
    // Publish to the phones.
    struct Send {
        DecoderToPhone message;
    };
    // Hand the command to the page, which carries it out and acknowledges it.
    struct Command {
        PhoneToDecoder command;
        std::string app_device_id;  // the phone it came from
    };
    struct HaltNotice {
        std::string reason;  // a disarm reason's name
    };
    struct Log {
        std::string text;
    };
    struct SavePaired {
        PairedRecord record;
    };
    std::variant<StopTx, Send, Command, HaltNotice, Log, SavePaired> value;
};
using ServiceOutputs = std::vector<ServiceOutput>;

struct PairedEntry {
    std::string app_device_id;
    std::string name;
};

// The phone link as the page shows it.
struct WyrAppSnapshot {
    bool enabled = false;
    std::string state;
    std::string detail;
    bool connected = false;
    bool phone_online = false;
    std::optional<std::string> controller;
    std::optional<std::string> controller_name;
    std::vector<PairedEntry> paired;
    bool armed = false;
    bool allow_tx = false;
    std::uint16_t max_arm_secs = 0;
    bool pairing_open = false;
};
// Its JSON for the page, keys in the order above.
nlohmann::ordered_json snapshot_json(const WyrAppSnapshot& snapshot);

// Refusal texts the phones receive.
inline constexpr std::string_view kRefusedAccount = "The account has a problem. Open the app.";
inline constexpr std::string_view kRefusedRemoteOff = "Remote transmit is turned off on the Decoder.";
inline constexpr std::string_view kRefusedNotArmed = "TX isn't armed";
inline constexpr std::string_view kRefusedNoRadio = "No radio is connected to the Decoder.";
inline constexpr std::string_view kRefusedTxDisabled = "Transmit is not enabled on the Decoder.";
inline constexpr std::string_view kRefusedNotController = "Another phone has control of the Decoder.";

// StopTx, the halted TxState, the HaltNotice and the log line; it leaves the service alone.
ServiceOutputs disarm_tx(DisarmReason reason);
// The refusal's Ack (when there is a cmd_id) and its log line (when there is a summary).
ServiceOutputs refuse_command(std::optional<std::uint64_t> cmd_id, const std::optional<std::string>& summary,
                              std::string_view refusal);
ServiceOutput remote_log(std::string_view text);

class RemoteService {
public:
    // A phone's command (or the relay's own halt) at `now`.
    ServiceOutputs handle_phone_command(GuardClock::time_point now, CommandSource source,
                                        std::string_view app_device_id, const PhoneToDecoder& command);
    // A command as the relay client delivers it; one that does not read as a command is dropped.
    ServiceOutputs handle_phone_command(GuardClock::time_point now, const PhoneCommand& command);
    // The phone link's 500 ms tick: ends an arming whose deadline has come or whose phone went
    // quiet.
    ServiceOutputs tick(GuardClock::time_point now);
    // The operator halted the transmitter at the decoder.
    ServiceOutputs local_halt_tx();
    ServiceOutputs configure_remote(bool enabled, bool allow_tx, std::uint16_t max_arm_secs);
    ServiceOutputs set_link_state(LinkState state);
    ServiceOutputs on_client_event(const ClientEvent& event);
    // From every status published to the phones (the rig as the back end sees it).
    void set_station(bool rig_connected, bool tx_enabled);
    void set_pairing_open(bool open) { pairing_open_ = open; }
    void set_paired(std::vector<PairedRecord> paired) { paired_ = std::move(paired); }
    void forget_paired_phone(std::string_view app_device_id);
    // Back to the state of a freshly loaded file; the settings of configure_remote stay.
    void reset_after_load(std::vector<PairedRecord> paired);

    // The transmitter's own check of a transmission marked as from a phone.
    bool phone_may_transmit(GuardClock::time_point now) const;
    bool armed() const { return guard_.armed(); }
    bool enabled() const { return enabled_; }
    const LinkState& link_state() const { return link_state_; }
    bool pairing_open() const { return pairing_open_; }
    const std::vector<PairedRecord>& paired() const { return paired_; }
    WyrAppSnapshot link_status() const;
    std::string display_name(std::string_view app_device_id) const;

private:
    ServiceOutputs disarm(DisarmReason reason);
    ServiceOutputs arm(GuardClock::time_point now, std::string_view app_device_id, const from_phone::ArmTx& command);
    ServiceOutputs call(GuardClock::time_point now, std::string_view app_device_id, const from_phone::Call& command);

    std::vector<PairedRecord> paired_;
    std::string detail_;
    std::optional<std::string> controller_;
    LinkState link_state_;
    TxGuard guard_;
    bool enabled_ = false;
    bool connected_ = false;
    bool phone_online_ = false;
    bool pairing_open_ = false;
    bool rig_connected_ = false;
    bool tx_enabled_ = false;
};

}  // namespace wyr::remote
