/*
 * Runs the phone link around one shared record. Loading fills the record from the identity store,
 * and starting the link gives it a relay client with two tasks, one for the client's events and
 * one for the phones' commands; a third task ticks. Each of them changes the service under the
 * record's lock, takes the outputs away and applies them after the lock is released, as halts,
 * messages, page events or saves. The order of locks is the record's first and then
 * `tasks_mutex_`, because loading and starting call `spawn` while the record is held.
 */
#include "wyr_app.hpp"

#include <algorithm>

#include "applog.hpp"
#include "phone_text.hpp"
#include "wyr/redact.hpp"
#include "wyr/remote/phone_messages.hpp"
#include "wyr/remote/wire.hpp"

namespace wyr::phone {

namespace {

using remote::LinkStateKind;
using remote::ServiceOutput;
using remote::ServiceOutputs;

// The relay's error texts that mean the token must be fetched again.
bool asks_for_token(std::string_view text) {
    // Lower case first, so "Token expired" matches as well. "auth" also covers "unauthorized" and
    // "authentication".
    const std::string lower = lower_unicode(text);
    return lower.find("token") != std::string::npos || lower.find("auth") != std::string::npos ||
           lower.find("expired") != std::string::npos;
}

// How long a queue read waits before looking whether the record is ending.
constexpr std::chrono::milliseconds kQueuePoll{200};

}  // namespace

// The store is built from `setup_`, not from the parameter, which has been moved from by then. It
// is shared because the relay client keeps it too, for the phones' sequence numbers.
WyrApp::WyrApp(PhoneSetup setup)
    : setup_(std::move(setup)), identity_(std::make_shared<IdentityStore>(setup_.data_dir, setup_.credentials)) {}

WyrApp::~WyrApp() {
    stop_remote_link();
    std::vector<Task> tasks;
    {
        const std::lock_guard lock(tasks_mutex_);
        // Set in the same locked step that takes the list, so a later `spawn` sees it and adds no
        // thread that nobody would join.
        stopping_ = true;
        tasks = std::move(tasks_);
    }
    stop_wake_.notify_all();
    // Joined without the mutex: the tick task needs it to wake up, and a running task may still
    // call `spawn`.
    for (Task& task : tasks) task.thread.join();
}

// Runs the task on a thread of its own, which the destructor joins. Once the record is ending the
// task is dropped, so a caller must not count on it having run.
void WyrApp::spawn(std::function<void(const std::atomic<bool>& stopping)> task) {
    const std::lock_guard lock(tasks_mutex_);
    if (stopping_) return;
    // Threads that have ended are joined here, so that the list stays short.
    std::erase_if(tasks_, [](Task& t) {
        // The flag is set as the thread's last step, so this join hardly waits. A task that calls
        // `spawn` itself has not set its flag and is not joined from its own thread.
        if (!t.done->load()) return false;
        t.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, task = std::move(task), done] {
        task(stopping_);
        done->store(true);
    });
    tasks_.push_back({std::move(thread), std::move(done)});
}

void WyrApp::log_problem(std::string_view text) {
    // Shown to the operator in the page's log as well as written to the program log.
    apply_outputs({remote::remote_log(text)});
}

// Call with the record locked, and before the service is configured, since the end of it resets
// the service. Later calls do nothing, so whoever needs the identity can call it first.
void WyrApp::load_saved(WyrAppRecord& record) {
    if (record.loaded) return;
    record.loaded = true;
    LoadedIdentity loaded = identity_->load_identity();
    Saved& saved = record.saved;
    saved = std::move(loaded.saved);
    // Without a file that could be read, the identity is new and has to be written even if no
    // field below needs filling in.
    bool repaired = loaded.needs_save || loaded.file != LoadedIdentity::File::read;
    if (saved.device_id.empty()) {
        saved.device_id = "dec-" + remote::random_hex(12, remote::system_random).value_or("");
        repaired = true;
    }
    if (!usable_keypair_secret(saved.keypair_secret)) {
        // The operator hears of a new key only if a readable file had one that was replaced; on a
        // first start there is no pairing to lose.
        if (!saved.keypair_secret.empty() && loaded.file == LoadedIdentity::File::read)
            loaded.problems.push_back("The saved key of this Decoder was not usable; a new one was made. Pair your "
                                      "phone again.");
        std::array<std::uint8_t, 32> key{};
        if (remote::system_random(key)) saved.keypair_secret = remote::base64_encode(key);
        std::fill(key.begin(), key.end(), std::uint8_t{0});
        repaired = true;
    }
    if (saved.relay_url.empty()) {
        saved.relay_url = setup_.default_relay_url;
        repaired = true;
    }
    // A whole file is left untouched. If the save fails, the identity is still used from memory
    // for this run.
    if (repaired) (void)save_saved(saved);
    record.service.reset_after_load(saved.paired);
    // The problems go out once the lock is released; a task of its own keeps the order simple.
    if (!loaded.problems.empty()) {
        spawn([this, problems = std::move(loaded.problems)](const std::atomic<bool>&) {
            for (const std::string& problem : problems) log_problem(problem);
        });
    }
}

bool WyrApp::save_saved(const Saved& saved) {
    return identity_->save_identity(saved);
}

void WyrApp::emit_state(const remote::WyrAppSnapshot& snapshot) {
    // This also runs on the tasks' threads, where an exception that got out would end the program.
    try {
        setup_.events.emit("wyrapp-state", nlohmann::json(remote::snapshot_json(snapshot)));
    } catch (const std::exception&) {
        // A window that cannot be told is told by the next snapshot.
    }
}

// Applies the outputs in their order. Callers run it after leaving the record's lock, because
// sending and storing a pairing take that lock here, and a halt runs code from outside this class.
void WyrApp::apply_outputs(ServiceOutputs outputs) {
    const auto emit = [this](const std::string& name, const nlohmann::json& payload) {
        try {
            setup_.events.emit(name, payload);
        } catch (const std::exception&) {
        }
    };
    for (ServiceOutput& output : outputs) {
        std::visit(
            [&](auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, ServiceOutput::StopTx>) {
                    if (setup_.halt_tx) setup_.halt_tx();
                } else if constexpr (std::is_same_v<T, ServiceOutput::Send>) {
                    // The pointer is copied under the lock and used after it, so a link replaced
                    // meanwhile stays alive until the message is handed over. Without a link the
                    // message is dropped.
                    const auto client = locked([](WyrAppRecord& r) { return r.client; });
                    const bool is_status = std::holds_alternative<remote::to_phone::Status>(o.message);
                    if (client) client->publish_to_phones(remote::write_decoder_message(o.message), is_status);
                } else if constexpr (std::is_same_v<T, ServiceOutput::Command>) {
                    emit("wyrapp-cmd", remote::phone_message_json(o.command));
                } else if constexpr (std::is_same_v<T, ServiceOutput::HaltNotice>) {
                    emit("wyrapp-halt", o.reason);
                } else if constexpr (std::is_same_v<T, ServiceOutput::Log>) {
                    program_log_line("app", o.text);
                    emit("wyrapp-log", o.text);
                } else {
                    // What is left is a pairing. An older entry with the same device id is removed
                    // first, so a phone that pairs again appears once, with its new key. The save
                    // happens under the same lock, so the file follows the list.
                    locked([&](WyrAppRecord& r) {
                        std::erase_if(r.saved.paired, [&](const remote::PairedRecord& p) {
                            return p.app_device_id == o.record.app_device_id;
                        });
                        r.saved.paired.push_back(o.record);
                        (void)save_saved(r.saved);
                    });
                }
            },
            output.value);
    }
}

std::string WyrApp::relay_url_or_default() {
    return locked([this](WyrAppRecord& r) {
        load_saved(r);
        return r.saved.relay_url.empty() ? setup_.default_relay_url : r.saved.relay_url;
    });
}

// Empty until the Decoder is linked, which takes both a device id and a secret. The relay address
// falls back to the default and so does not decide.
std::optional<DecoderCredentials> WyrApp::decoder_credentials() {
    return locked([this](WyrAppRecord& r) -> std::optional<DecoderCredentials> {
        load_saved(r);
        if (r.saved.decoder_secret.empty() || r.saved.device_id.empty()) return std::nullopt;
        return DecoderCredentials{r.saved.relay_url.empty() ? setup_.default_relay_url : r.saved.relay_url,
                                  r.saved.device_id, r.saved.decoder_secret};
    });
}

// Call with the record locked and loaded. The two tasks started at the end wait for that lock when
// they first need it.
void WyrApp::start_remote_link(WyrAppRecord& record, std::string token) {
    // The move leaves the record without a client, so each early return below ends with no link at
    // all, also when the service is switched off.
    if (auto old = std::move(record.client)) old->stop();
    if (!record.service.enabled()) return;
    auto secret = remote::base64_decode(record.saved.keypair_secret);
    // The size must be checked before the span of fixed length 32 is made over these bytes.
    if (!secret || secret->size() != 32) {
        if (secret) std::fill(secret->begin(), secret->end(), std::uint8_t{0});
        return;
    }
    // Done before the client exists, and so before any of its reports can reach the program log.
    register_known_secret(token);
    remote::RelayConfig config;
    config.relay_url = record.saved.relay_url;
    config.account_token = std::move(token);
    config.device_id = record.saved.device_id;
    config.callsign = record.callsign;
    // The span looks into `secret`, so both keys have to be made before those bytes are cleared.
    const std::span<const std::uint8_t, 32> key(secret->data(), 32);
    config.secret_key = remote::SecretKey(key);
    config.public_key = remote::x25519_public(key);
    std::fill(secret->begin(), secret->end(), std::uint8_t{0});
    config.paired = record.saved.paired;
    config.seq_store = identity_;
    config.reader = remote::read_phone_message;
    config.timings = setup_.relay_timings;
    config.report = [](std::string_view text) { program_log_line("app", "Remote - " + std::string(text)); };
    record.client = std::make_shared<remote::RelayClient>(std::move(config));
    // Each task holds a pointer of its own, so the client lives until both have returned, even if
    // the record has already moved on to another one.
    const auto client = record.client;
    spawn([this, client](const std::atomic<bool>&) { client_event_task(client); });
    spawn([this, client](const std::atomic<bool>&) { phone_command_task(client); });
}

void WyrApp::client_event_task(const std::shared_ptr<remote::RelayClient>& client) {
    while (!stopping_) {
        // An empty answer means either that the wait ran out or that the queue is closed. Only the
        // second ends the task; the first lets it look at `stopping_`, so the destructor waits
        // about 200 ms at most for an idle queue.
        auto event = client->events().pop(kQueuePoll);
        if (!event) {
            if (client->events().closed()) return;
            continue;
        }
        bool refresh = false;
        if (const auto* error = std::get_if<remote::ClientEvent::RelayError>(&event->value))
            refresh = asks_for_token(error->text);
        // The outputs and the snapshot are taken under one lock, so the page gets the state that
        // belongs to this event.
        auto [outputs, snapshot] = locked([&](WyrAppRecord& r) {
            auto out = r.service.on_client_event(*event);
            return std::pair(std::move(out), r.service.link_status());
        });
        emit_state(snapshot);
        apply_outputs(std::move(outputs));
        if (refresh) spawn_token_refresh();
    }
}

void WyrApp::phone_command_task(const std::shared_ptr<remote::RelayClient>& client) {
    while (!stopping_) {
        auto command = client->commands().pop(kQueuePoll);
        if (!command) {
            if (client->commands().closed()) return;
            continue;
        }
        // Asked before the record is locked, so a slow answer about the rig does not hold up the
        // tick.
        const bool rig = setup_.rig_connected && setup_.rig_connected();
        auto outputs = locked([&](WyrAppRecord& r) {
            // Brought up to date just before the command, so that an arming is judged by the
            // station as it is now. Without a status so far, transmitting counts as not enabled.
            r.service.set_station(rig, r.last_status && r.last_status->tx_enabled);
            return r.service.handle_phone_command(setup_.now(), *command);
        });
        apply_outputs(std::move(outputs));
        // Taken anew after the outputs, so the page sees the state that they left behind.
        emit_state(locked([](WyrAppRecord& r) { return r.service.link_status(); }));
    }
}

void WyrApp::start_tick_task(WyrAppRecord& record) {
    if (record.tick_started) return;
    // Set even when no thread is wanted, as in tests that call `tick_pass` themselves.
    record.tick_started = true;
    if (setup_.tick_thread) spawn([this](const std::atomic<bool>&) { tick_task(); });
}

void WyrApp::tick_task() {
    // Its own timer: a pass never waits for a request, so the guard is looked at every period.
    auto next = std::chrono::steady_clock::now() + kTickPeriod;
    for (;;) {
        {
            // The mutex belongs to the waiting alone. It must be free before the pass, which can
            // call `spawn` and lock it again.
            std::unique_lock lock(tasks_mutex_);
            if (stop_wake_.wait_until(lock, next, [this] { return stopping_.load(); })) return;
        }
        tick_pass();
        // After a pass that overran, the next one follows at once, but the missed ones are not
        // made up for in a burst.
        next = std::max(next + kTickPeriod, std::chrono::steady_clock::now());
    }
}

// Decides everything under one lock and acts after it, so that neither the page, the relay nor a
// halt is waited for while the record is held.
void WyrApp::tick_pass() {
    const GuardClock::time_point now = setup_.now();
    const std::int64_t unix_now = setup_.unix_seconds ? setup_.unix_seconds() : 0;
    struct Pass {
        ServiceOutputs outputs;
        std::optional<remote::WyrAppSnapshot> snapshot;
        std::optional<remote::to_phone::Status> status;
        std::shared_ptr<remote::RelayClient> client;
        bool refresh = false;
    };
    Pass pass = locked([&](WyrAppRecord& r) {
        Pass p;
        ++r.tick_count;
        p.outputs = r.service.tick(now);
        bool changed = !p.outputs.empty();
        // The deadline itself already counts as over. The page is told even if the service had
        // nothing to say in this tick.
        if (r.pairing_deadline && now >= *r.pairing_deadline) {
            r.pairing_deadline.reset();
            r.service.set_pairing_open(false);
            changed = true;
        }
        const LinkStateKind link = r.service.link_state().kind;
        // An active link keeps its token until `refresh_after`: zero means no hold, a negative
        // value holds for as long as the link is active. With 1,700,000,100 and the time at
        // 1,700,000,000 the hold lasts 100 more seconds, but a link that drops ends it at once and
        // leaves only `retry_at` to wait for.
        const bool hold = r.client && r.refresh_after != 0 && (r.refresh_after < 0 || unix_now < r.refresh_after) &&
                          link == LinkStateKind::active;
        const bool due = (!r.retry_at || now >= *r.retry_at) && !hold;
        const std::uint32_t phase = r.tick_count % 4;
        // The count is raised first, so passes 2, 6 and 10 may send a status and passes 4, 8 and
        // 12 may fetch a token; no pass does both.
        if (phase == 0) {
            p.refresh = !r.saved.decoder_secret.empty() && r.service.enabled() && due && !r.token_fetch_in_flight &&
                        link != LinkStateKind::removed;
        } else if (phase == 2 && r.service.enabled() && remote::link_state_passes(link) && r.client && r.last_status) {
            p.status = *r.last_status;
            // The last status does not decide this field; it comes from the service, after its
            // tick, so a disarm in this very pass is already in it.
            p.status->tx_armed_remote = r.service.armed();
            p.client = r.client;
        }
        if (changed) p.snapshot = r.service.link_status();
        return p;
    });
    if (pass.snapshot) emit_state(*pass.snapshot);
    // The client was set together with the status, so it is there whenever the status is.
    if (pass.status) pass.client->publish_to_phones(remote::write_decoder_message(*pass.status), true);
    apply_outputs(std::move(pass.outputs));
    if (pass.refresh) spawn_token_refresh();
}

void WyrApp::spawn_token_refresh() {
    if (!setup_.refresh_token) return;
    // On its own thread, so a refresh that takes long does not delay the tick and its look at the
    // guard.
    spawn([this](const std::atomic<bool>&) { setup_.refresh_token(*this); });
}

// The same refresh on the caller's thread: it has finished when this returns.
void WyrApp::refresh_token_now() {
    if (setup_.refresh_token) setup_.refresh_token(*this);
}

void WyrApp::stop_remote_link() {
    // Taken out under the lock and stopped after it, so the link's tasks can still get the record
    // while they end. A second call finds nothing and does nothing.
    const auto client = locked([](WyrAppRecord& r) { return std::exchange(r.client, nullptr); });
    if (client) client->stop();
}

bool WyrApp::phone_may_transmit() {
    // Judged by the time of asking, so an arming that has run out is refused even before a tick
    // has ended it.
    return locked([&](WyrAppRecord& r) { return r.service.phone_may_transmit(setup_.now()); });
}

}  // namespace wyr::phone
