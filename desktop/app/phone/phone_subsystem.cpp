/*
 * Answers the page's phone-link commands and owns the objects that serve them. The commands that
 * change the link share one path: they alter the record under app.locked, take snapshot and
 * outputs out of it, and apply outputs and emit the state once the lock is released.
 * PhoneSubsystem joins the phone link to the token tasks through hooks in the setup, and offers
 * the commands as a table of handlers that work on its app and account objects.
 */
#include "phone_subsystem.hpp"

#include <algorithm>
#include <thread>

#include "commands_contract.hpp"
#include "phone_text.hpp"

namespace wyr::phone {

namespace {

namespace manifest = contract::phone;
using remote::LinkState;
using remote::LinkStateKind;
using remote::ServiceOutputs;
using remote::WyrAppSnapshot;

Json snapshot_answer(const WyrAppSnapshot& snapshot) {
    return Json(remote::snapshot_json(snapshot));
}

Result<Json> wyrapp_state(WyrApp& app) {
    // Loading comes before the status is read, as this may be the first command to touch the
    // record.
    return snapshot_answer(app.locked([&](WyrAppRecord& r) {
        app.load_saved(r);
        return r.service.link_status();
    }));
}

Result<Json> wyrapp_configure(WyrApp& app, const manifest::WyrappConfigureArgs& args) {
    // What has to wait until the lock is released: the service's outputs, the new state and
    // whether to fetch a token.
    struct Changes {
        ServiceOutputs outputs;
        WyrAppSnapshot snapshot;
        bool refresh = false;
    };
    Changes changes = app.locked([&](WyrAppRecord& r) {
        app.load_saved(r);
        Changes c;
        // Compared in its trimmed, upper-case form, so a change of case or outer spaces alone does
        // not cost the relay client.
        std::string callsign = upper_unicode(trim_unicode(args.callsign));
        const bool callsign_changed = callsign != r.callsign;
        r.callsign = std::move(callsign);
        // Must be read before configure_remote, which sets the switch anew; the test below needs
        // the old value.
        const bool was_enabled = r.service.enabled();
        c.outputs = r.service.configure_remote(args.enabled, args.allowTx, clamp_max_arm_secs(args.maxArmSecs));
        if (args.enabled) {
            app.start_tick_task(r);
            if (!r.saved.decoder_secret.empty()) {
                // The relay knows the decoder by its callsign: a new one needs a new link.
                if (callsign_changed && r.client) std::exchange(r.client, nullptr)->stop();
                // A client that ran with the feature already on is left alone. Otherwise, as on
                // switching on or after the stop for a new callsign, the link begins again as
                // initial and a token fetch follows the hold.
                if (!(was_enabled && r.client)) {
                    (void)r.service.set_link_state(LinkState{LinkStateKind::initial, {}});
                    c.refresh = true;
                }
            } else {
                (void)r.service.set_link_state(LinkState{LinkStateKind::not_paired, {}});
            }
        } else {
            // Switching off drops the relay client and the pairing deadline but keeps the decoder
            // secret, so switching on again needs no new link.
            if (r.client) std::exchange(r.client, nullptr)->stop();
            r.pairing_deadline.reset();
        }
        // Read after the changes above, so the event and the answer both carry the final state.
        c.snapshot = r.service.link_status();
        return c;
    });
    app.apply_outputs(std::move(changes.outputs));
    if (changes.refresh) app.spawn_token_refresh();
    app.emit_state(changes.snapshot);
    return snapshot_answer(changes.snapshot);
}

Result<Json> wyrapp_pair_start(WyrApp& app) {
    struct Start {
        bool enabled = false;
        bool linked = false;
    };
    const Start start = app.locked([&](WyrAppRecord& r) {
        app.load_saved(r);
        Start s{r.service.enabled(), !r.saved.decoder_secret.empty()};
        // An unlinked decoder reaches the relay without a token, for pairing only.
        if (s.enabled && !s.linked && !r.client) app.start_remote_link(r, {});
        return s;
    });
    if (!start.enabled) return Result<Json>::failure(ErrorCode::invalid_argument, std::string(kTurnOnFirst));
    if (start.linked) {
        // On a linked decoder the token fetch is what brings up the relay client. Each round looks
        // first and fetches only while there is none, then pauses, so a fetch that failed or was
        // dropped gets another chance until the attempts run out.
        for (int attempt = 0; attempt < kPairWaitAttempts; ++attempt) {
            if (app.locked([](WyrAppRecord& r) { return r.client != nullptr; })) break;
            app.refresh_token_now();
            std::this_thread::sleep_for(kPairWaitPause);
        }
    }
    // connected and offer are kept apart so that a missing client and a missing pairing code end
    // in different errors.
    struct Opened {
        std::optional<remote::PairingOffer> offer;
        std::uint64_t generation = 0;
        std::string device_id;
        std::string relay_url;
        bool connected = false;
    };
    Opened opened = app.locked([&](WyrAppRecord& r) {
        Opened o;
        // Looked up afresh, because the wait may have run out without a client, or the client may
        // have gone since.
        if (!r.client) return o;
        o.connected = true;
        o.offer = r.client->open_pairing_window(kPairingWindow);
        if (!o.offer) return o;
        // Raised only once there is an offer: the claim poll of an older pairing then ends at its
        // next check, while a failed start leaves it running.
        o.generation = ++r.pairing_generation;
        r.pairing_deadline = app.setup().now() + kPairingWindow;
        r.service.set_pairing_open(true);
        // Copied inside the hold, as the claim poll is started after it.
        o.device_id = r.saved.device_id;
        o.relay_url = r.saved.relay_url;
        return o;
    });
    if (!opened.connected) return Result<Json>::failure(ErrorCode::offline, std::string(kNotConnectedYet));
    if (!opened.offer) return Result<Json>::failure(ErrorCode::internal, std::string(kNoPairingCode));
    app.emit_state(app.locked([](WyrAppRecord& r) { return r.service.link_status(); }));
    // Only an unlinked decoder has a secret to wait for. The poll takes the generation along to
    // notice a later pairing.
    if (!start.linked && app.setup().start_claim_poll)
        app.setup().start_claim_poll(app, ClaimPoll{opened.relay_url, opened.device_id, opened.offer->claim_code,
                                                    opened.generation});
    return Json{{"qr", remote::offer_json(*opened.offer)},
                {"expires_secs", std::chrono::duration_cast<std::chrono::seconds>(kPairingWindow).count()}};
}

Result<Json> wyrapp_unpair(WyrApp& app, const manifest::WyrappUnpairArgs& args) {
    const WyrAppSnapshot snapshot = app.locked([&](WyrAppRecord& r) {
        app.load_saved(r);
        // The running client, the service and the saved list each keep the phone for themselves,
        // so all three drop it in one hold. An id that is not in the list erases nothing there,
        // and the answer is still the current state.
        if (r.client) r.client->remove_phone_keys(args.appDeviceId);
        r.service.forget_paired_phone(args.appDeviceId);
        std::erase_if(r.saved.paired,
                      [&](const remote::PairedRecord& p) { return p.app_device_id == args.appDeviceId; });
        (void)app.save_saved(r.saved);
        return r.service.link_status();
    });
    app.emit_state(snapshot);
    return snapshot_answer(snapshot);
}

Result<Json> wyrapp_forget_account(WyrApp& app) {
    auto [outputs, snapshot] = app.locked([&](WyrAppRecord& r) {
        app.load_saved(r);
        // Only the secret and the e-mail address go. The device id stays and is sent again with
        // the next account link.
        r.saved.decoder_secret.clear();
        r.saved.account_email.clear();
        (void)app.save_saved(r.saved);
        if (r.client) std::exchange(r.client, nullptr)->stop();
        // Back to the value from before a first token, so the next link does not inherit the old
        // token's refresh time.
        r.refresh_after = 0;
        // With the feature off there is nothing to pair, so the state goes back to initial.
        const LinkStateKind next = r.service.enabled() ? LinkStateKind::not_paired : LinkStateKind::initial;
        auto out = r.service.set_link_state(LinkState{next, {}});
        return std::pair(std::move(out), r.service.link_status());
    });
    app.apply_outputs(std::move(outputs));
    app.emit_state(snapshot);
    return snapshot_answer(snapshot);
}

Result<Json> wyrapp_publish(WyrApp& app, const manifest::WyrappPublishArgs& args) {
    auto read = remote::read_decoder_message(args.json);
    // A message that cannot be read is dropped, and the page gets the same null as for one that
    // was sent.
    if (!read.ok()) return nullptr;
    remote::DecoderToPhone message = std::move(read.value());
    // Asked before the lock is taken; without a hook the rig counts as not connected.
    const bool rig = app.setup().rig_connected && app.setup().rig_connected();
    const auto client = app.locked([&](WyrAppRecord& r) -> std::shared_ptr<remote::RelayClient> {
        if (auto* status = std::get_if<remote::to_phone::Status>(&message)) {
            // The guard's own word on arming and the rig, whatever the page sent.
            status->tx_armed_remote = r.service.armed();
            status->rig_connected = rig;
            r.service.set_station(rig, status->tx_enabled);
            // Kept even when nothing is sent, since the test for sending comes only afterwards.
            r.last_status = *status;
        }
        // Both the switch and the link state must allow it. Otherwise the client comes back null
        // and the message goes nowhere.
        const bool sending = r.service.enabled() && remote::link_state_passes(r.service.link_state().kind);
        // The returned shared pointer keeps the client alive while it publishes outside the lock,
        // even if another command clears r.client meanwhile.
        return sending ? r.client : nullptr;
    });
    if (client)
        client->publish_to_phones(remote::write_decoder_message(message),
                                  std::holds_alternative<remote::to_phone::Status>(message));
    return nullptr;
}

Result<Json> wyrapp_ack(WyrApp& app, const manifest::WyrappAckArgs& args) {
    // Unlike a publish, an ack looks at neither the switch nor the link state: a client is enough,
    // and without one the ack is dropped.
    const auto client = app.locked([](WyrAppRecord& r) { return r.client; });
    if (client)
        client->publish_to_phones(remote::write_decoder_message(remote::to_phone::Ack{args.cmdId, args.ok, args.error}),
                                  false);
    return nullptr;
}

Result<Json> wyrapp_local_halt(WyrApp& app) {
    auto outputs = app.locked([](WyrAppRecord& r) { return r.service.local_halt_tx(); });
    const WyrAppSnapshot snapshot = app.locked([](WyrAppRecord& r) { return r.service.link_status(); });
    // The halt's outputs are carried out before the page hears of the new state.
    app.apply_outputs(std::move(outputs));
    app.emit_state(snapshot);
    return nullptr;
}

}  // namespace

// Holds the arming time within 30 to 3600 seconds: 0 and 10 become 30, 600 stays, 5000 becomes
// 3600.
std::uint16_t clamp_max_arm_secs(std::uint16_t seconds) {
    return std::clamp<std::uint16_t>(seconds, 30, 3600);
}

// Hooks the caller has set are kept, and only missing ones lead to the token tasks. Those hold
// this and use tokens_, so the object must stay where it is, and they must not run before tokens_
// is made near the end.
PhoneSubsystem::PhoneSubsystem(PhoneSetup setup) {
    // The record is made before the account side that works on it, so the hooks reach the
    // token tasks through this object.
    if (!setup.refresh_token) setup.refresh_token = [this](WyrApp&) { tokens_->refresh(); };
    if (!setup.start_claim_poll)
        setup.start_claim_poll = [this](WyrApp&, ClaimPoll poll) {
            tokens_->spawn_claim_poll(std::move(poll.relay_url), std::move(poll.device_id),
                                      std::move(poll.claim_code), poll.generation);
        };
    // Copied out first, because setup is moved into the app on the next line and the token tasks
    // need the version later.
    const std::string version = setup.decoder_version;
    app_ = std::make_unique<WyrApp>(std::move(setup));
    // Each object keeps a reference to those before it: the host to the app, the tokens to the
    // host, the account commands to both. They can only be made in this order.
    host_ = std::make_unique<WyrAppHost>(*app_);
    tokens_ = std::make_unique<AccountTokens>(*host_, version);
    account_ = std::make_unique<AccountCommands>(*host_, *tokens_);
}

PhoneSubsystem::~PhoneSubsystem() {
    // The claim polls are ended and waited for first, since they work on the app through the host.
    // The app goes next, while tokens_ still exists, because its default refresh hook calls into
    // tokens_.
    tokens_->stop();
    app_.reset();
}

bool PhoneSubsystem::transmitting() const {
    // Tells whether the service is armed, so it is true from arming on, even before a transmission
    // starts.
    return app_->locked([](WyrAppRecord& r) { return r.service.armed(); });
}

std::vector<ShutdownStep> PhoneSubsystem::shutdown_steps() {
    WyrApp& app = *app_;
    // The step holds a reference to the app, so it has to run before this object is destroyed.
    return {{"stopping the phone link", ShutdownPhase::stop_link, [&app] { app.stop_remote_link(); }}};
}

CommandList PhoneSubsystem::commands() {
    // The handlers capture plain references to the app and the account commands, so the table must
    // not be called once this object is gone.
    WyrApp& app = *app_;
    AccountCommands& account = *account_;
    return manifest::command_table({
        .account_email = [&account](const CallContext&) { return account.email(); },
        .account_link = [&account](const manifest::AccountLinkArgs& args,
                                   const CallContext&) { return account.link(args.email, args.password); },
        .account_register = [&account](const manifest::AccountRegisterArgs& args, const CallContext&) {
            return account.register_account(args.email, args.password, args.tosVersion);
        },
        .account_resend = [&account](const manifest::AccountResendArgs& args,
                                     const CallContext&) { return account.resend(args.email); },
        .account_tos = [&account](const CallContext&) { return account.tos(); },
        .account_verify = [&account](const manifest::AccountVerifyArgs& args,
                                     const CallContext&) { return account.verify(args.email, args.code); },
        .wyrapp_ack = [&app](const manifest::WyrappAckArgs& args, const CallContext&) { return wyrapp_ack(app, args); },
        .wyrapp_configure = [&app](const manifest::WyrappConfigureArgs& args,
                                   const CallContext&) { return wyrapp_configure(app, args); },
        .wyrapp_forget_account = [&app](const CallContext&) { return wyrapp_forget_account(app); },
        .wyrapp_local_halt = [&app](const CallContext&) { return wyrapp_local_halt(app); },
        .wyrapp_pair_start = [&app](const CallContext&) { return wyrapp_pair_start(app); },
        .wyrapp_publish = [&app](const manifest::WyrappPublishArgs& args,
                                 const CallContext&) { return wyrapp_publish(app, args); },
        .wyrapp_state = [&app](const CallContext&) { return wyrapp_state(app); },
        .wyrapp_unpair = [&app](const manifest::WyrappUnpairArgs& args,
                                const CallContext&) { return wyrapp_unpair(app, args); },
    });
}

}  // namespace wyr::phone
