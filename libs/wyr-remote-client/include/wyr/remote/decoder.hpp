#pragma once
// The decoder's side of the relay: its shared state (keys, pairing window, counters), the
// pairing exchange, sealing for and opening from the paired phones, and the client handle whose
// task keeps the relay session alive.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "wyr/remote/crypto.hpp"
#include "wyr/remote/wire.hpp"

namespace wyr::remote {

using SteadyClock = std::chrono::steady_clock;

// Where a command came from: a paired phone, or the relay itself (its halt). A phone's own
// name never makes it the relay.
enum class CommandSource { phone, relay };

struct PhoneCommand {
    CommandSource source = CommandSource::phone;
    std::string app_device_id;  // empty for the relay
    nlohmann::json command;     // the phone's message as read by the plugged-in reader
};

// Reads a phone's opened plaintext as one message; none when it does not read.
using PhoneMessageReader = std::function<std::optional<nlohmann::json>(std::string_view plaintext)>;
// The reader used when none is plugged in: one strict JSON object with a string "type".
std::optional<nlohmann::json> read_typed_object(std::string_view plaintext);

// Keeps each paired phone's last accepted seq across restarts of the program, so that a
// recorded command cannot act again.
class SeqStore {
public:
    virtual ~SeqStore() = default;
    // The stored value; 0 when there is none.
    virtual std::uint64_t load(std::string_view app_device_id) = 0;
    // False when the value could not be kept; the command is then not carried out.
    virtual bool save(std::string_view app_device_id, std::uint64_t seq) = 0;
};

struct ClientEvent {
    struct Connected {};
    struct Disconnected {
        std::string reason;
    };
    struct Paired {
        PairedRecord record;
    };
    struct PeerOnline {};
    struct PeerOffline {};
    struct ControlChanged {
        std::optional<std::string> controller_app_device_id;
    };
    struct RelayError {
        std::string text;
    };
    std::variant<Connected, Disconnected, Paired, PeerOnline, PeerOffline, ControlChanged, RelayError> value;
};

struct PairingWindow {
    std::string secret;  // 32 lowercase hexadecimal digits
    SteadyClock::time_point deadline;
};

struct PairingOffer {
    std::string device_id;
    std::string pubkey;
    std::string pairing_secret;
    std::string relay_url;
    std::string callsign;
    std::string claim_code;
};
// The QR text: compact JSON with the seven keys in their fixed order.
std::string offer_json(const PairingOffer& offer);

// The waits of the relay task. The defaults are the protocol's; tests shorten them.
struct RelayTimings {
    std::chrono::milliseconds token_poll{400};
    std::chrono::milliseconds connect_limit{10'000};
    std::chrono::milliseconds hello_limit{10'000};
    std::chrono::milliseconds ping_period{30'000};
    std::chrono::milliseconds silence_limit{75'000};
    std::chrono::milliseconds long_session{60'000};
    std::array<std::chrono::milliseconds, 4> reconnect{std::chrono::milliseconds{5'000}, std::chrono::milliseconds{10'000},
                                                      std::chrono::milliseconds{30'000}, std::chrono::milliseconds{60'000}};
};

// The failure count after a session of `length`: reset after a long one, else one more.
std::uint32_t next_failure_count(std::uint32_t failures, std::chrono::milliseconds length, const RelayTimings& timings);
// The wait before the next attempt.
std::chrono::milliseconds reconnect_delay(std::uint32_t failures, const RelayTimings& timings);

// Bounds of what the client keeps in memory.
inline constexpr std::size_t kMaxRelayMessageBytes = 1 << 20;
inline constexpr std::size_t kMaxQueuedFrames = 256;
inline constexpr std::size_t kMaxQueuedEvents = 1024;
inline constexpr std::size_t kMaxQueuedCommands = 256;

struct RelayConfig {
    std::string relay_url;
    std::string account_token;
    std::string device_id;
    std::string callsign;
    std::vector<PairedRecord> paired;
    SecretKey secret_key;
    Digest public_key{};
    // Optional parts; empty ones take the defaults named.
    std::shared_ptr<SeqStore> seq_store;  // none: last_seq lives in memory only
    PhoneMessageReader reader;            // read_typed_object
    RandomSource random;                  // system_random
    RelayTimings timings;
    // Told once when the random source fails (for the program log).
    std::function<void(std::string_view)> report;
};

// What a received data or pair envelope gives the session.
struct InboundResult {
    std::vector<std::string> outgoing;
    std::optional<PairedRecord> paired_record;
    std::optional<PhoneCommand> phone_command;
};

// The state every operation shares; only touched with the client's mutex held.
struct RelayClientState {
    std::string relay_url;
    std::string account_token;
    std::string device_id;
    std::string callsign;
    Identity identity;
    std::vector<PhoneKeys> phone_keys;
    std::optional<PairingWindow> pairing_window;
    std::optional<std::string> cached_status;
    std::uint64_t out_seq = 1;
    bool connected = false;
    bool peer_online = false;

    std::shared_ptr<SeqStore> seq_store;
    PhoneMessageReader reader = read_typed_object;
    RandomSource random = system_random;
    std::function<void(std::string_view)> report;
    bool random_failure_reported = false;
    std::map<std::string, SteadyClock::time_point> heartbeat_saved;

    // Reports a failed random source once; returns false so callers can write `return failed()`.
    bool random_failed();
};

// The state as the client starts it: at most two phones' keys, out_seq from `now_ms`.
RelayClientState make_client_state(const RelayConfig& config, std::int64_t now_ms);

// With the state's lock held: one sealed data envelope per paired phone, in list order, each
// on the next out_seq. Empty when no phone is paired or the random source fails.
std::vector<std::string> seal_for_all_phones(RelayClientState& state, std::string_view plaintext);
// With the state's lock held: the command of a phone's data envelope, or nothing.
InboundResult open_phone_data(RelayClientState& state, const Envelope& envelope, SteadyClock::time_point now);
// With the state's lock held: the answer to a pair request (payload of at least 34 bytes,
// beginning with 0x00).
InboundResult handle_pair_request(RelayClientState& state, const Envelope& envelope, SteadyClock::time_point now);
// Opens a new pairing window, replacing any other; none when the random source fails.
std::optional<PairingOffer> open_pairing_window(RelayClientState& state, SteadyClock::duration ttl,
                                                SteadyClock::time_point now);
// The stored name: Unicode white space trimmed, then the first 60 characters.
std::string trimmed_phone_name(std::string_view name);

// A bounded queue between threads: a full queue drops the new value and counts it.
template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}
    // False when the value was dropped.
    bool push(T value) {
        {
            const std::lock_guard lock(mutex_);
            if (closed_ || items_.size() >= capacity_) {
                ++dropped_;
                return false;
            }
            items_.push_back(std::move(value));
        }
        ready_.notify_one();
        return true;
    }
    // The next value, waiting at most `timeout`; none when there was none or the queue closed.
    std::optional<T> pop(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [&] { return !items_.empty() || closed_; });
        if (items_.empty()) return std::nullopt;
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }
    void close() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }
    // Closed and nothing left to read.
    bool closed() const {
        const std::lock_guard lock(mutex_);
        return closed_ && items_.empty();
    }
    std::size_t dropped() const {
        const std::lock_guard lock(mutex_);
        return dropped_;
    }

private:
    // Guards everything below: producers and the reader are on different threads.
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    std::size_t capacity_;
    std::size_t dropped_ = 0;
    bool closed_ = false;
};

// The handle: starts the relay task at construction; destroying it (or stop()) cancels the
// task at its next wait, without a closing handshake and without a Disconnected.
class RelayClient {
public:
    explicit RelayClient(RelayConfig config);
    ~RelayClient();
    RelayClient(const RelayClient&) = delete;
    RelayClient& operator=(const RelayClient&) = delete;

    void stop();
    std::optional<PairingOffer> open_pairing_window(SteadyClock::duration ttl);
    void remove_phone_keys(std::string_view app_device_id);
    void set_account_token(std::string token);
    // Caches a status; queues the message only while linked with a phone online. The session
    // seals it for every phone when it writes it.
    void publish_to_phones(std::string_view message_json, bool is_status);

    BoundedQueue<ClientEvent>& events();
    BoundedQueue<PhoneCommand>& commands();
    // Runs `f` on the state with its lock held (the handle's own operations and tests).
    void with_state(const std::function<void(RelayClientState&)>& f);
    // Messages dropped because the queue to the session was full.
    std::size_t dropped_frames() const;

    struct Task;

private:
    std::shared_ptr<Task> task_;
    std::thread thread_;
};

}  // namespace wyr::remote
