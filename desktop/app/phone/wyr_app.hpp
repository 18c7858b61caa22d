#pragma once
// The phone link's one shared record: the saved identity, the remote service with its transmit
// guard, the running relay client and the token and pairing bookkeeping, behind the phone-link
// lock; the execution of the service's outputs; and the relay link's tasks. The account side
// (token refresh, claim poll, account commands) works on the same record through `locked`.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_handler.hpp"
#include "wyr/remote/decoder.hpp"
#include "wyr/remote/service.hpp"
#include "wyr_app_file.hpp"

namespace wyr::phone {

using remote::GuardClock;

// The maker's relay, a setting of the build; the account service lives on the same host.
inline constexpr std::string_view kDefaultRelayUrl = WYR_RELAY_URL;
inline constexpr std::chrono::seconds kPairingWindow{600};
inline constexpr std::chrono::milliseconds kTickPeriod{500};

// What a claim poll holds for its life: the pairing offer's claim code and the pairing it
// belongs to (a newer pairing ends it).
struct ClaimPoll {
    std::string relay_url;
    std::string device_id;
    std::string claim_code;
    std::uint64_t generation = 0;
};

// What the phone link uses of the rest of the program; tests put fakes and clocks here.
struct PhoneSetup {
    EventSink& events;
    CredentialStore& credentials;
    IdentityStore::DataDir data_dir;
    // The transmitter's halt: stops the transmission in progress, if any.
    std::function<void()> halt_tx;
    // The back end's own rig connection, not the page's last word on it.
    std::function<bool()> rig_connected;
    std::function<GuardClock::time_point()> now = [] { return GuardClock::now(); };
    // Whole seconds since 1970 (0 before).
    std::function<std::int64_t()> unix_seconds;
    std::string default_relay_url = std::string(kDefaultRelayUrl);
    // The program's version, which the token request names.
    std::string decoder_version;
    remote::RelayTimings relay_timings{};
    // Runs one token refresh to its end (blocking; on a task of its own when the tick or a
    // relay error asks for it). None: the decoder never fetches a token.
    std::function<void(class WyrApp&)> refresh_token;
    // Starts the claim poll of a pairing on an unlinked decoder, as a task of its own.
    std::function<void(class WyrApp&, ClaimPoll)> start_claim_poll;
    // False: no tick thread; tests call tick_pass on their own clock.
    bool tick_thread = true;
};

// Fields in the order of the record; all guarded by the phone-link lock.
struct WyrAppRecord {
    Saved saved;
    remote::RemoteService service;
    std::string callsign;
    std::optional<remote::to_phone::Status> last_status;
    std::optional<GuardClock::time_point> retry_at;
    std::optional<GuardClock::time_point> pairing_deadline;
    std::shared_ptr<remote::RelayClient> client;
    std::int64_t refresh_after = 0;
    std::uint64_t pairing_generation = 0;
    std::uint32_t token_failures = 0;
    bool loaded = false;
    bool token_fetch_in_flight = false;
    bool tick_started = false;
    std::uint32_t tick_count = 0;
};

struct DecoderCredentials {
    std::string relay_url;
    std::string device_id;
    std::string decoder_secret;
};

class WyrApp {
public:
    explicit WyrApp(PhoneSetup setup);
    // Stops the relay client and ends every task before the record goes.
    ~WyrApp();
    WyrApp(const WyrApp&) = delete;
    WyrApp& operator=(const WyrApp&) = delete;

    // Runs `f` on the record with the phone-link lock held. Never across a network request, a
    // wait for another task or an event.
    template <class F>
    auto locked(F&& f) {
        const std::lock_guard lock(mutex_);
        return f(record_);
    }

    // With the lock held: reads "wyr_app.json" once and repairs what is missing.
    void load_saved(WyrAppRecord& record);
    // With the lock held: false when the identity could not be kept (the file, or a secret in
    // the credential store); the old file then stays.
    bool save_saved(const Saved& saved);
    // Unlocked: emits "wyrapp-state".
    void emit_state(const remote::WyrAppSnapshot& snapshot);
    // Unlocked: carries the service's decisions out, in order.
    void apply_outputs(remote::ServiceOutputs outputs);

    std::string relay_url_or_default();
    std::optional<DecoderCredentials> decoder_credentials();

    // With the lock held: replaces the relay link. Does nothing while the feature is off (a
    // token that arrives after switch-off starts no link) or without a usable key.
    void start_remote_link(WyrAppRecord& record, std::string token);
    // With the lock held: the 500 ms tick, once per program run.
    void start_tick_task(WyrAppRecord& record);
    // One pass of the tick. It waits for nothing: a due token refresh becomes a task.
    void tick_pass();
    // A token refresh as a task of its own.
    void spawn_token_refresh();
    // Runs one token refresh in place (the pairing start's waits).
    void refresh_token_now();

    // At program end: the relay link goes, so nothing more reaches the phones.
    void stop_remote_link();

    // The transmitter's check of a transmission marked as from a phone: armed by that phone
    // now, with a fresh heartbeat and before the deadline (the rig was checked at arming).
    // Takes only the phone-link lock, so the transmitter may ask it under its own.
    bool phone_may_transmit();

    const PhoneSetup& setup() const { return setup_; }
    // Runs `task` on a thread that the record's end waits for; `stopping` tells it to end.
    void spawn(std::function<void(const std::atomic<bool>& stopping)> task);

private:
    void client_event_task(const std::shared_ptr<remote::RelayClient>& client);
    void phone_command_task(const std::shared_ptr<remote::RelayClient>& client);
    void tick_task();
    void log_problem(std::string_view text);

    PhoneSetup setup_;
    const std::shared_ptr<IdentityStore> identity_;
    // The phone-link lock: guards record_. Taken before the relay client's own lock, never after.
    std::mutex mutex_;
    WyrAppRecord record_;

    struct Task {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Guards tasks_ and wakes the tick early when the record ends.
    std::mutex tasks_mutex_;
    std::condition_variable stop_wake_;
    std::vector<Task> tasks_;
    std::atomic<bool> stopping_{false};
};

}  // namespace wyr::phone
