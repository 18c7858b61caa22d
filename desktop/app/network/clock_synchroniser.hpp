#pragma once
// The clock synchroniser: asks time servers how far this PC's clock is off and keeps the
// program's corrected clock (corrected_clock.hpp) in step, without touching the system's
// clock. One thread runs the checks; the commands change its settings and read its status.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "command_handler.hpp"
#include "time_sample_history.hpp"
#include "time_sync_status.hpp"
#include "wyr/wire/sntp.hpp"

namespace wyr {

// One exchange with one server: a sample, or the reason there is none.
using SntpQuery = std::function<std::variant<wire::TimeSample, std::string>(
    const std::string& server, std::chrono::milliseconds timeout)>;

// The clocks the synchroniser reads; tests put a clock of their own in.
struct SyncClocks {
    std::function<std::chrono::steady_clock::time_point()> monotonic;
    // The uncorrected system clock, in ms since 1970.
    std::function<std::int64_t()> system_ms;
    // The pause between the samples of a full check.
    std::function<void(std::chrono::milliseconds)> pause;
    // The longest real wait before `monotonic` is read again; none: until the next check.
    std::optional<std::chrono::milliseconds> recheck_every;
};

SyncClocks system_sync_clocks();

class ClockSynchroniser {
public:
    static constexpr std::chrono::milliseconds kQueryTimeout{2000};
    static constexpr std::chrono::milliseconds kSamplePause{250};
    // A full check asks the server that answered this many times in all.
    static constexpr int kFullCheckSamples = 4;
    static constexpr std::chrono::seconds kMaxRetryAfterFailure{20};
    static constexpr std::uint64_t kMinIntervalS = 15;
    static constexpr std::uint64_t kMaxIntervalS = 3600;
    // Answers further off than this are not believed at all.
    static constexpr std::int64_t kMaxOffsetUs = 3'600'000'000;
    // A step of the clock larger than this needs two answers of one check that agree within
    // kAgreementUs: one unauthenticated answer must not move the slots.
    static constexpr std::int64_t kConfirmedStepUs = 1'000'000;
    static constexpr std::int64_t kAgreementUs = 50'000;
    // A step larger than this also needs a second time server whose answer agrees within
    // kServerAgreementUs: one server, however consistent, may be wrong or lying, and a clock
    // more than a minute off is the computer's to fix rather than one server's word.
    static constexpr std::int64_t kSecondServerStepUs = 60'000'000;
    static constexpr std::int64_t kServerAgreementUs = 500'000;

    // default_servers: those of the "auto" setting, tried in turn.
    ClockSynchroniser(SntpQuery query, std::vector<std::string> default_servers, EventSink& events,
                      SyncClocks clocks = system_sync_clocks());
    // Ends the thread after its check in progress.
    ~ClockSynchroniser();
    ClockSynchroniser(const ClockSynchroniser&) = delete;
    ClockSynchroniser& operator=(const ClockSynchroniser&) = delete;

    // timesync_config: the first call starts the thread. Emits "time-sync".
    void configure(bool enabled, std::string_view server, std::uint64_t interval_s);
    // timesync_check_now: a check at once while on; nothing while off.
    void check_now();
    // timesync_status.
    TimeSyncStatus status() const;

private:
    // What one check works on, copied out of the record so that no lock is held meanwhile.
    struct CheckOrder {
        std::string server;
        bool full = false;
        std::int64_t start_ms = 0;
    };
    struct CheckOutcome {
        // The accepted server's answers, the first accepted one first; empty when none was.
        std::vector<wire::TimeSample> samples;
        std::string server;
        std::string error;
        // For a step beyond kSecondServerStepUs: the other server that agreed, if one did.
        std::optional<std::string> confirmed_by;
    };

    void run();
    // Waits until a check is due (or the synchroniser ends: none).
    std::optional<CheckOrder> next_order(std::unique_lock<std::mutex>& lock);
    CheckOutcome run_check(const CheckOrder& order);
    void take_extra_samples(const std::string& server, CheckOutcome& outcome);
    // The offset the check's answers would put in force, with the history.
    StoredSample chosen_sample(const CheckOutcome& outcome, TimeSampleHistory& history) const;
    // Asks the servers other than the one that answered, one answer each, until one agrees
    // with `offset_us`.
    void confirm_by_another_server(const CheckOrder& order, std::int64_t offset_us, CheckOutcome& outcome);
    // Stores a check's result in the record and the corrected clock; the lock is held.
    void finish_check(const CheckOrder& order, CheckOutcome outcome);
    // Puts the check's answers in force, or says why they may not move the clock.
    std::optional<std::string> apply_samples(const CheckOrder& order, const CheckOutcome& outcome);
    std::vector<std::string> servers_for(std::string_view server) const;
    void set_next_check(std::chrono::steady_clock::duration after);

    const SntpQuery query_;
    const std::vector<std::string> default_servers_;
    EventSink& events_;
    const SyncClocks clocks_;

    mutable std::mutex mutex_;  // guards everything up to thread_
    std::condition_variable wake_;
    std::string server_ = "auto";
    std::uint64_t interval_s_ = 30;
    bool enabled_ = false;
    std::chrono::steady_clock::time_point next_check_;
    bool check_now_ = false;
    bool reset_history_ = true;
    bool ending_ = false;
    TimeSyncStatus status_;
    std::thread thread_;

    // The thread's own.
    TimeSampleHistory history_;
    // Where the default servers' list starts at the next check.
    std::size_t rotation_ = 0;
};

}  // namespace wyr
