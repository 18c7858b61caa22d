/*
 * Decides what a phone's commands, link events, settings changes and the passing of time mean for
 * a station, and answers with lists of outputs instead of acting itself. Phone commands pass the
 * link state check and, for transmitting, the guard's arming; what gets through is returned as a
 * Command output, what does not as a refusal. Events and settings update the same shared state and
 * end the arming when its basis goes away. Expiry is noticed only when a command or tick brings a
 * new time, so tick has to be called regularly. The status snapshot is built from this state on
 * request.
 */
#include "wyr/remote/service.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace wyr::remote {

namespace {

// Indexed by the numeric value of DisarmReason, so the order must match the enum and the names in
// disarm_reason_name. The first entry is blank because disarm_tx logs a halt as "Halt" without
// looking here.
constexpr std::string_view kDisarmLogTexts[] = {"",           "arming ran out", "phone went quiet", "control moved",
                                                "phone dropped", "link dropped", "switched off",     "account problem"};

struct LinkStateText {
    std::string_view code;
    std::string_view detail;
};
// Indexed by the numeric value of LinkStateKind. The first two rows are blank because link_status
// handles initial and active before it reaches the table, and the error row has no detail because
// the text comes from the link state itself.
constexpr LinkStateText kBlockedLinkStates[] = {
    {"", ""},
    {"", ""},
    {"not_paired", "Not paired with an account. Press Pair a phone."},
    {"no_plan", "No active plan on the account. Open the app to add one."},
    {"declaration", "Open the app and confirm your callsign and licence."},
    {"suspended", "The account is suspended."},
    {"unreachable", "Can't reach the account server, retrying"},
    {"removed", "The account server no longer knows this Decoder. Pair a phone again."},
    {"error", ""},
};

ServiceOutput send(DecoderToPhone message) {
    return {ServiceOutput::Send{std::move(message)}};
}

ServiceOutput ack_ok(std::uint64_t cmd_id) {
    return send(to_phone::Ack{cmd_id, true, std::nullopt});
}

// Gives the log wording for a command, shared by the accepted and refused paths. Commands that
// return nullopt, such as heartbeats, leave no log line either way. A freq_hz of 14074000 becomes
// "Frequency 14.074 MHz".
std::optional<std::string> command_summary(const PhoneToDecoder& command) {
    using namespace from_phone;
    return std::visit(
        [](const auto& m) -> std::optional<std::string> {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, SetBand>) return "Band change " + m.band;
            else if constexpr (std::is_same_v<T, SetFreq>) {
                char text[48];
                std::snprintf(text, sizeof text, "Frequency %.3f MHz", static_cast<double>(m.freq_hz) / 1e6);
                return std::string(text);
            } else if constexpr (std::is_same_v<T, SetMode>) {
                std::string name(mode_name(m.mode));
                // toupper is undefined for negative values other than EOF, hence the cast through
                // unsigned char where plain char is signed.
                for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                return "Mode " + name;
            } else if constexpr (std::is_same_v<T, Call>) return "Call " + m.target_call;
            else if constexpr (std::is_same_v<T, ArmTx>) return std::string("TX armed");
            else if constexpr (std::is_same_v<T, HaltTx>) return std::string("Halt");
            else return std::nullopt;
        },
        command);
}

ServiceOutputs& append(ServiceOutputs& to, ServiceOutputs more) {
    for (auto& output : more) to.push_back(std::move(output));
    return to;
}

}  // namespace

// An unreachable account server still passes, so losing it neither blocks commands nor ends an
// arming. Every other kind outside these three does both.
bool link_state_passes(LinkStateKind kind) {
    return kind == LinkStateKind::initial || kind == LinkStateKind::active || kind == LinkStateKind::unreachable;
}

ServiceOutput remote_log(std::string_view text) {
    return {ServiceOutput::Log{"Remote - " + std::string(text)}};
}

// Builds the outputs of a disarm without touching any arming; RemoteService::disarm clears that
// first. StopTx leads the list, ahead of the messages that report the halt.
ServiceOutputs disarm_tx(DisarmReason reason) {
    const std::string name(disarm_reason_name(reason));
    ServiceOutputs out;
    out.push_back({ServiceOutput::StopTx{}});
    out.push_back(send(to_phone::TxState{TxStateKind::halted, std::nullopt, std::nullopt, name}));
    out.push_back({ServiceOutput::HaltNotice{name}});
    out.push_back(reason == DisarmReason::halted
                      ? remote_log("Halt")
                      : remote_log("TX stopped: " + std::string(kDisarmLogTexts[static_cast<std::size_t>(reason)])));
    return out;
}

// Each half is optional: without a cmd_id there is nothing to acknowledge, and without a summary
// nothing is logged. A command with neither is dropped silently.
ServiceOutputs refuse_command(std::optional<std::uint64_t> cmd_id, const std::optional<std::string>& summary,
                              std::string_view refusal) {
    ServiceOutputs out;
    if (cmd_id) out.push_back(send(to_phone::Ack{*cmd_id, false, std::string(refusal)}));
    if (summary) {
        // The phone gets the refusal as written, while the log line loses its trailing full stops.
        std::string_view text = refusal;
        while (!text.empty() && text.back() == '.') text.remove_suffix(1);
        out.push_back(remote_log(*summary + " refused: " + std::string(text)));
    }
    return out;
}

ServiceOutputs RemoteService::disarm(DisarmReason reason) {
    guard_.arming.reset();
    return disarm_tx(reason);
}

ServiceOutputs RemoteService::handle_phone_command(GuardClock::time_point now, CommandSource source,
                                                   std::string_view app_device_id, const PhoneToDecoder& command) {
    ServiceOutputs out;
    // A halt is handled before the enabled and link state checks, so it works even when remote
    // control is off, and it produces the stop outputs even when nothing is armed. One that comes
    // from the relay is reported as a change of control and gets no Ack.
    if (const auto* halt = std::get_if<from_phone::HaltTx>(&command)) {
        if (source == CommandSource::relay) return disarm(DisarmReason::control_changed);
        out = disarm(DisarmReason::halted);
        out.push_back(ack_ok(halt->cmd_id));
        return out;
    }
    if (!enabled_) return out;
    // An arming that has run out ends here, before its phone's command could refresh it: the
    // guard is only as late as the next command or tick.
    if (const auto reason = guard_.expiry(now)) out = disarm(*reason);
    const auto summary = command_summary(command);
    // The refusal goes after any disarm outputs already collected, so an expiry found on the way
    // in is still reported.
    if (!link_state_passes(link_state_.kind))
        return append(out, refuse_command(command_id(command), summary, kRefusedAccount));

    using namespace from_phone;
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Call>) {
                append(out, call(now, app_device_id, m));
            } else if constexpr (std::is_same_v<T, ArmTx>) {
                append(out, arm(now, app_device_id, m));
            } else if constexpr (std::is_same_v<T, Heartbeat>) {
                // Another phone's heartbeats do not keep this arming alive.
                if (guard_.arming && guard_.arming->app_device_id == app_device_id) guard_.arming->last_heartbeat = now;
            } else if constexpr (std::is_same_v<T, TakeControl>) {
                // Only acknowledges. The controller itself changes when a ControlChanged event
                // arrives.
                out.push_back(ack_ok(m.cmd_id));
            } else {
                // Everything else is handed on with the sending phone's id. No Ack is produced
                // here for these commands, only the log line and the Command output.
                if (summary) out.push_back(remote_log(*summary));
                out.push_back({ServiceOutput::Command{command, std::string(app_device_id)}});
            }
        },
        command);
    return out;
}

ServiceOutputs RemoteService::handle_phone_command(GuardClock::time_point now, const PhoneCommand& command) {
    // The JSON is written back to text so that it goes through the parser for phone messages. A
    // command that does not parse yields no outputs, not even a refusal.
    const auto read = parse_phone_to_decoder(command.command.dump());
    if (!read.ok()) return {};
    return handle_phone_command(now, command.source, command.app_device_id, read.value().message);
}

ServiceOutputs RemoteService::call(GuardClock::time_point now, std::string_view app_device_id,
                                   const from_phone::Call& command) {
    const auto summary = command_summary(command);
    // The guard's passes also covers allow_tx, but testing it first gives the phone the more exact
    // reason. Dereferencing the summary below relies on command_summary always returning text for
    // a Call.
    if (!guard_.allow_tx) return refuse_command(command.cmd_id, summary, kRefusedRemoteOff);
    if (!guard_.passes(now, app_device_id)) return refuse_command(command.cmd_id, summary, kRefusedNotArmed);
    return {remote_log(*summary), {ServiceOutput::Command{command, std::string(app_device_id)}}};
}

ServiceOutputs RemoteService::arm(GuardClock::time_point now, std::string_view app_device_id,
                                  const from_phone::ArmTx& command) {
    const auto summary = command_summary(command);
    if (!guard_.allow_tx) return refuse_command(command.cmd_id, summary, kRefusedRemoteOff);
    if (!rig_connected_) return refuse_command(command.cmd_id, summary, kRefusedNoRadio);
    if (!tx_enabled_) return refuse_command(command.cmd_id, summary, kRefusedTxDisabled);
    // This applies only while a controller is known; with none set, the check is skipped.
    if (controller_ && *controller_ != app_device_id)
        return refuse_command(command.cmd_id, summary, kRefusedNotController);
    // Arming again replaces the previous arming, deadline included. The heartbeat time starts at
    // now, so the phone has the full heartbeat limit before its first heartbeat is due.
    guard_.arming = Arming{now + guard_.arm_length(command.timeout_secs), now, std::string(app_device_id)};
    return {send(to_phone::TxState{TxStateKind::armed, std::nullopt, std::nullopt, std::nullopt}),
            ack_ok(command.cmd_id), remote_log("TX armed")};
}

ServiceOutputs RemoteService::tick(GuardClock::time_point now) {
    if (const auto reason = guard_.expiry(now)) return disarm(*reason);
    return {};
}

ServiceOutputs RemoteService::local_halt_tx() {
    // Unlike disarm, this returns no StopTx and no HaltNotice, and it stays silent when nothing is
    // armed.
    if (!guard_.armed()) return {};
    guard_.arming.reset();
    return {send(to_phone::TxState{TxStateKind::halted, std::nullopt, std::nullopt, "halted"}),
            remote_log("TX disarmed")};
}

// A new max_arm_secs counts from the next arming on; the deadline of a running one stays as it was
// set. Paired phones are kept when remote control is switched off.
ServiceOutputs RemoteService::configure_remote(bool enabled, bool allow_tx, std::uint16_t max_arm_secs) {
    ServiceOutputs out;
    guard_.max_arm_secs = max_arm_secs;
    guard_.allow_tx = allow_tx;
    if ((!enabled || !allow_tx) && guard_.armed()) out = disarm(DisarmReason::disabled);
    // Runs only on the change from enabled to disabled, which is why enabled_ is assigned after
    // it.
    if (!enabled && enabled_) {
        connected_ = phone_online_ = pairing_open_ = false;
        controller_.reset();
        guard_.arming.reset();
    }
    enabled_ = enabled;
    return out;
}

ServiceOutputs RemoteService::set_link_state(LinkState state) {
    link_state_ = std::move(state);
    if (!link_state_passes(link_state_.kind) && guard_.armed()) return disarm(DisarmReason::account_problem);
    return {};
}

ServiceOutputs RemoteService::on_client_event(const ClientEvent& event) {
    using E = ClientEvent;
    return std::visit(
        [&](const auto& e) -> ServiceOutputs {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, E::Connected>) {
                connected_ = true;
            } else if constexpr (std::is_same_v<T, E::Disconnected>) {
                connected_ = phone_online_ = false;
                controller_.reset();
                if (guard_.armed()) return disarm(DisarmReason::link_lost);
            } else if constexpr (std::is_same_v<T, E::Paired>) {
                pairing_open_ = false;
                // Pairing a known phone again replaces its record instead of adding a duplicate.
                // The new record must be stored before display_name is called, or the log would
                // show the old name or the bare id.
                std::erase_if(paired_, [&](const PairedRecord& r) { return r.app_device_id == e.record.app_device_id; });
                paired_.push_back(e.record);
                return {{ServiceOutput::SavePaired{e.record}}, remote_log("Paired " + display_name(e.record.app_device_id))};
            } else if constexpr (std::is_same_v<T, E::PeerOnline>) {
                phone_online_ = true;
            } else if constexpr (std::is_same_v<T, E::PeerOffline>) {
                phone_online_ = false;
                if (guard_.armed()) return disarm(DisarmReason::phone_lost);
            } else if constexpr (std::is_same_v<T, E::ControlChanged>) {
                // Compared before the overwrite, so a repeated announcement of the same controller
                // leaves the arming alone. Going from no controller to one, or back to none,
                // counts as a change.
                const bool changed = controller_ != e.controller_app_device_id;
                controller_ = e.controller_app_device_id;
                if (changed && guard_.armed()) return disarm(DisarmReason::control_changed);
            } else {
                // Kept until replaced, and shown by link_status only while the link is enabled but
                // not connected.
                detail_ = e.text;
            }
            return {};
        },
        event.value);
}

void RemoteService::set_station(bool rig_connected, bool tx_enabled) {
    rig_connected_ = rig_connected;
    tx_enabled_ = tx_enabled;
}

void RemoteService::forget_paired_phone(std::string_view app_device_id) {
    std::erase_if(paired_, [&](const PairedRecord& r) { return r.app_device_id == app_device_id; });
}

void RemoteService::reset_after_load(std::vector<PairedRecord> paired) {
    // Starting from a fresh object returns every field not copied here to its initial value,
    // including link state, controller and arming. A new field that must survive a load has to be
    // added to the copies.
    RemoteService fresh;
    fresh.paired_ = std::move(paired);
    fresh.enabled_ = enabled_;
    fresh.guard_.allow_tx = guard_.allow_tx;
    fresh.guard_.max_arm_secs = guard_.max_arm_secs;
    *this = std::move(fresh);
}

// Checks the time itself, so it turns false at the deadline even before tick has cleared the
// arming.
bool RemoteService::phone_may_transmit(GuardClock::time_point now) const {
    return enabled_ && link_state_passes(link_state_.kind) && guard_.arming &&
           guard_.passes(now, guard_.arming->app_device_id);
}

// Falls back to the id when the phone is not paired or its trimmed name is empty, so a paired
// phone without a usable name still gets a label.
std::string RemoteService::display_name(std::string_view app_device_id) const {
    for (const auto& record : paired_) {
        if (record.app_device_id != app_device_id) continue;
        std::string name = trimmed_phone_name(record.name);
        return name.empty() ? std::string(app_device_id) : name;
    }
    return std::string(app_device_id);
}

WyrAppSnapshot RemoteService::link_status() const {
    WyrAppSnapshot s;
    s.enabled = enabled_;
    if (!enabled_) {
        s.state = "off";
    } else if (link_state_.kind == LinkStateKind::initial || link_state_.kind == LinkStateKind::active) {
        s.state = connected_ ? "connected" : "connecting";
        if (!connected_) s.detail = detail_;
    } else {
        const auto& text = kBlockedLinkStates[static_cast<std::size_t>(link_state_.kind)];
        s.state = text.code;
        s.detail = link_state_.kind == LinkStateKind::error ? link_state_.error_text : std::string(text.detail);
    }
    s.connected = connected_;
    s.phone_online = phone_online_;
    s.controller = controller_;
    if (controller_) s.controller_name = display_name(*controller_);
    for (const auto& record : paired_) s.paired.push_back({record.app_device_id, display_name(record.app_device_id)});
    // Does not look at the time: an arming past its deadline still shows as armed until the next
    // tick or command ends it.
    s.armed = guard_.armed();
    s.allow_tx = guard_.allow_tx;
    s.max_arm_secs = guard_.max_arm_secs;
    s.pairing_open = pairing_open_;
    return s;
}

nlohmann::ordered_json snapshot_json(const WyrAppSnapshot& s) {
    nlohmann::ordered_json paired = nlohmann::ordered_json::array();
    for (const auto& p : s.paired) paired.push_back({{"app_device_id", p.app_device_id}, {"name", p.name}});
    // Absent values are written as null, so the keys are present in every snapshot. The ordered
    // JSON type keeps them in the order listed below.
    const auto optional = [](const std::optional<std::string>& v) { return v ? nlohmann::ordered_json(*v) : nullptr; };
    nlohmann::ordered_json j{{"enabled", s.enabled},
                             {"state", s.state},
                             {"detail", s.detail},
                             {"connected", s.connected},
                             {"phone_online", s.phone_online},
                             {"controller", optional(s.controller)},
                             {"controller_name", optional(s.controller_name)},
                             {"paired", paired},
                             {"armed", s.armed},
                             {"allow_tx", s.allow_tx},
                             {"max_arm_secs", s.max_arm_secs},
                             {"pairing_open", s.pairing_open}};
    return j;
}

}  // namespace wyr::remote
