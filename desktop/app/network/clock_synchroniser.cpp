/*
 * A worker thread repeats one cycle: wait until a check is due, question time servers without the
 * lock, then judge the answers under the lock and put the chosen offset in force. Configuration
 * calls only change settings and flags under the mutex and wake the worker, which alone works with
 * the sample history and the server rotation. The bigger the jump an answer would cause, the more
 * agreement it needs, and a refused check leaves the clock and the history as they were. Each
 * finished check sends the new status out as an event, unless the synchroniser was turned off or
 * is ending.
 */
#include "clock_synchroniser.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "applog.hpp"
#include "corrected_clock.hpp"

namespace wyr {
namespace {

using std::chrono::milliseconds;

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Blank text and any casing of "auto", such as "Auto", select the default servers.
bool is_automatic(std::string_view server) {
    const std::string_view text = wire::sntp_server_name(server);
    return text.empty() || equal_ignoring_ascii_case(text, "auto");
}

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) all += (all.empty() ? "" : "; ") + text;
    return all;
}

// What the corrected clock adds now: the plain system clock counts as an offset of 0.
std::int64_t offset_in_force_us() {
    return clock_offset_valid() ? clock_offset_us() : 0;
}

}  // namespace

SyncClocks system_sync_clocks() {
    // The values follow the field order of SyncClocks. With no recheck limit, the worker sleeps
    // right up to the next check.
    return {
        [] { return std::chrono::steady_clock::now(); },
        [] { return wire::now_micros() / 1000; },
        [](milliseconds pause) { std::this_thread::sleep_for(pause); },
        std::nullopt,
    };
}

// next_check_ is set from clocks_ and not from the parameter, which has been moved from by then;
// this relies on clocks_ being declared first.
ClockSynchroniser::ClockSynchroniser(SntpQuery query, std::vector<std::string> default_servers,
                                     EventSink& events, SyncClocks clocks)
    : query_(std::move(query)),
      default_servers_(std::move(default_servers)),
      events_(events),
      clocks_(std::move(clocks)),
      next_check_(clocks_.monotonic()) {}

// A check already under way finishes its queries before the join returns, so destruction can take
// as long as those do.
ClockSynchroniser::~ClockSynchroniser() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ClockSynchroniser::configure(bool enabled, std::string_view server_text, std::uint64_t interval_s) {
    const std::string server(wire::sntp_server_name(server_text));
    TimeSyncStatus copy;
    {
        std::lock_guard lock(mutex_);
        const bool same_server = equal_ignoring_ascii_case(server_, server);
        const bool was_on = enabled_;
        server_ = server;
        // Out-of-range intervals are pulled in rather than refused: 5 becomes 15 and 7200 becomes
        // 3600.
        interval_s_ = std::clamp(interval_s, kMinIntervalS, kMaxIntervalS);
        status_.interval_s = interval_s_;
        enabled_ = enabled;
        status_.enabled = enabled;
        status_.choice = server.empty() ? "auto" : server;
        if (!enabled) {
            // Turning off returns the program to the plain system clock at once, without waiting
            // for the worker.
            clear_clock_offset();
            status_.synced = false;
            status_.next_check_ms = 0;
        } else if (!was_on || !same_server) {
            // Turning on or changing the server asks for an immediate check with an empty history,
            // so samples from another server or an earlier period cannot influence the choice.
            check_now_ = true;
            reset_history_ = true;
            if (!same_server) status_.synced = clock_offset_valid();
        } else {
            // Only the interval changed: the next check moves, none runs now.
            set_next_check(std::chrono::seconds(interval_s_));
        }
        // Copied under the lock and emitted after it is released, so a sink that calls status()
        // would not deadlock.
        copy = status_;
        // The first call starts the thread even when disabled; it then blocks on the mutex held
        // here and goes on to wait in next_order.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
    events_.emit("time-sync", time_sync_status_json(copy));
}

void ClockSynchroniser::check_now() {
    {
        std::lock_guard lock(mutex_);
        if (enabled_) check_now_ = true;
    }
    wake_.notify_all();
}

TimeSyncStatus ClockSynchroniser::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void ClockSynchroniser::run() {
    try {
        std::unique_lock lock(mutex_);
        while (const auto order = next_order(lock)) {
            lock.unlock();
            // Queries can take seconds, so they run unlocked on the copied order while configure()
            // and status() stay responsive.
            CheckOutcome outcome = run_check(*order);
            lock.lock();
            // Turned off meanwhile: the answer no longer counts.
            if (!enabled_ || ending_) continue;
            finish_check(*order, std::move(outcome));
            const TimeSyncStatus copy = status_;
            lock.unlock();
            events_.emit("time-sync", time_sync_status_json(copy));
            lock.lock();
        }
    } catch (...) {
        log_panic("the clock synchroniser");
    }
}

// Called and left with the lock held; only the waits release it. Every wake-up goes round the loop
// again, so spurious ones and changed settings are handled alike.
std::optional<ClockSynchroniser::CheckOrder> ClockSynchroniser::next_order(
    std::unique_lock<std::mutex>& lock) {
    while (true) {
        if (ending_) return std::nullopt;
        if (!enabled_) {
            wake_.wait(lock);
            continue;
        }
        const auto now = clocks_.monotonic();
        if (check_now_ || now >= next_check_) break;
        // Rounded up so that a remainder of 0.4 ms waits 1 ms; rounding down would give zero waits
        // and a busy loop.
        auto wait = std::chrono::ceil<milliseconds>(next_check_ - now);
        if (clocks_.recheck_every) wait = std::min(wait, *clocks_.recheck_every);
        wake_.wait_for(lock, wait);
    }
    const bool reset = reset_history_;
    // Both flags are used up before the check starts, so a request made while it runs sets them
    // again and leads to another check straight afterwards.
    check_now_ = false;
    reset_history_ = false;
    // configure() only raises a flag because the worker reads history_ without the lock during a
    // check; clearing it here keeps that access on one thread.
    if (reset) history_.clear();
    // Settling quickly matters most when nothing is in force yet or the server is new.
    return CheckOrder{server_, reset || !clock_offset_valid(), clocks_.system_ms()};
}

// A named server gives a list of one. Otherwise the defaults are rotated: with three servers and
// rotation_ at 1, the order is 1, 2, 0. An empty default list gives an empty result, which
// run_check reports as an error.
std::vector<std::string> ClockSynchroniser::servers_for(std::string_view server) const {
    if (!is_automatic(server)) return {std::string(wire::sntp_server_name(server))};
    std::vector<std::string> servers;
    for (std::size_t i = 0; i < default_servers_.size(); ++i)
        servers.push_back(default_servers_[(rotation_ + i) % default_servers_.size()]);
    return servers;
}

// Tries servers in order and settles on the first with a believable answer; errors are reported
// only if none has one. It gathers evidence but changes neither the clock nor history_, leaving
// the verdict to apply_samples.
ClockSynchroniser::CheckOutcome ClockSynchroniser::run_check(const CheckOrder& order) {
    const std::vector<std::string> servers = servers_for(order.server);
    CheckOutcome outcome;
    std::vector<std::string> errors;
    for (std::size_t position = 0; position < servers.size(); ++position) {
        const std::string& name = servers[position];
        auto answer = query_(name, kQueryTimeout);
        if (auto* error = std::get_if<std::string>(&answer)) {
            errors.push_back(std::move(*error));
            continue;
        }
        wire::TimeSample sample = std::get<wire::TimeSample>(std::move(answer));
        if (std::llabs(sample.offset_us) > kMaxOffsetUs) {
            errors.push_back(name + ": its time is more than an hour from this PC's, so it was ignored");
            continue;
        }
        // The next check starts with the server that answered.
        if (is_automatic(order.server)) rotation_ = (rotation_ + position) % default_servers_.size();
        // Measured against the offset in force, not against zero: with 5 s in force, an answer of
        // 5.2 s is no step, while 0 s is.
        const bool steps_clock = std::llabs(sample.offset_us - offset_in_force_us()) > kConfirmedStepUs;
        outcome.samples.push_back(std::move(sample));
        outcome.server = name;
        if (order.full || steps_clock) take_extra_samples(name, outcome);
        // A trial on a copy, to learn which offset apply_samples would pick. The second server
        // must confirm that offset, which need not be the first answer's.
        TimeSampleHistory history = history_;
        const StoredSample chosen = chosen_sample(outcome, history);
        if (std::llabs(chosen.offset_us - offset_in_force_us()) > kSecondServerStepUs)
            confirm_by_another_server(order, chosen.offset_us, outcome);
        return outcome;
    }
    outcome.error = errors.empty() ? "no time server named" : joined(errors);
    return outcome;
}

void ClockSynchroniser::take_extra_samples(const std::string& server, CheckOutcome& outcome) {
    // Starts at 1 because the first answer is already in the outcome, so three more are asked for.
    // Failed or unbelievable ones are dropped without failing the check.
    for (int i = 1; i < kFullCheckSamples; ++i) {
        clocks_.pause(kSamplePause);
        auto answer = query_(server, kQueryTimeout);
        auto* sample = std::get_if<wire::TimeSample>(&answer);
        if (sample && std::llabs(sample->offset_us) <= kMaxOffsetUs)
            outcome.samples.push_back(std::move(*sample));
    }
}

// Adds the answers to the caller's history, so callers pass a copy. The outcome must hold at least
// one sample, as the result is dereferenced; both callers see to that.
StoredSample ClockSynchroniser::chosen_sample(const CheckOutcome& outcome, TimeSampleHistory& history) const {
    const auto now = clocks_.monotonic();
    for (const wire::TimeSample& s : outcome.samples) history.add({now, s.offset_us, s.delay_us, s.stratum});
    return *best_time_sample(history, now);
}

void ClockSynchroniser::confirm_by_another_server(const CheckOrder& order, std::int64_t offset_us,
                                                  CheckOutcome& outcome) {
    // A named server is checked against the automatic ones.
    std::vector<std::string> others = servers_for(order.server);
    if (!is_automatic(order.server))
        others.insert(others.end(), default_servers_.begin(), default_servers_.end());
    for (const std::string& other : others) {
        // The server that answered cannot confirm itself, even if a named server also appears
        // among the defaults.
        if (equal_ignoring_ascii_case(other, outcome.server)) continue;
        const auto answer = query_(other, kQueryTimeout);
        const auto* sample = std::get_if<wire::TimeSample>(&answer);
        // Compared with the chosen offset: for 90 s, an answer of 90.4 s agrees and 91 s does not.
        // If nobody agrees, confirmed_by stays empty and apply_samples refuses the step.
        if (sample && std::llabs(sample->offset_us - offset_us) <= kServerAgreementUs) {
            outcome.confirmed_by = other;
            return;
        }
    }
}

// A failure is retried after the interval or 20 s, whichever is shorter: an interval of 15 s stays
// 15 s, while 3600 s becomes 20 s.
void ClockSynchroniser::finish_check(const CheckOrder& order, CheckOutcome outcome) {
    status_.last_try_ms = order.start_ms;
    const std::optional<std::string> refused =
        outcome.samples.empty() ? std::optional(outcome.error) : apply_samples(order, outcome);
    if (refused) {
        status_.last_error = *refused;
        ++status_.checks_failed;
        // The last good answer stays in force meanwhile.
        set_next_check(std::min<std::chrono::steady_clock::duration>(std::chrono::seconds(interval_s_),
                                                                     kMaxRetryAfterFailure));
        return;
    }
    ++status_.checks_ok;
    set_next_check(std::chrono::seconds(interval_s_));
}

std::optional<std::string> ClockSynchroniser::apply_samples(const CheckOrder& order,
                                                            const CheckOutcome& outcome) {
    // Work goes on in a copy until all tests pass, so a refused sample cannot linger in history_
    // and be chosen by a later check.
    TimeSampleHistory history = history_;
    const StoredSample chosen = chosen_sample(outcome, history);

    const std::int64_t old_offset = offset_in_force_us();
    const bool step = std::llabs(chosen.offset_us - old_offset) > kConfirmedStepUs;
    if (std::llabs(chosen.offset_us - old_offset) > kSecondServerStepUs && !outcome.confirmed_by) {
        return fmt::format(
            "{}: its time is {:.1f} min from this PC's and no second time server agreed, so it was not used "
            "(set this computer's clock if it is that far off)",
            outcome.server, (chosen.offset_us - old_offset) / 60e6);
    }
    // The chosen sample counts itself if it came from this check. With answers of 5.000, 5.030 and
    // 5.200 s and 5.000 chosen, two agree within 50 ms and the step is allowed.
    const auto agreeing =
        std::count_if(outcome.samples.begin(), outcome.samples.end(), [&](const wire::TimeSample& s) {
            return std::llabs(s.offset_us - chosen.offset_us) <= kAgreementUs;
        });
    if (step && agreeing < 2) {
        return fmt::format(
            "{}: its time is {:.1f} s from this PC's and no second answer agreed, so it was not used",
            outcome.server, chosen.offset_us / 1e6);
    }

    // From here on the check is accepted: history, clock and status change together under the lock
    // held by run().
    history_ = std::move(history);
    set_clock_offset_us(chosen.offset_us);
    if (step) {
        program_log_line(
            "clock",
            fmt::format("stepped the program clock from {:+.3f} s to {:+.3f} s ({}, {}{})", old_offset / 1e6,
                        chosen.offset_us / 1e6, outcome.server, outcome.samples.front().address,
                        outcome.confirmed_by ? "; " + *outcome.confirmed_by + " agreed" : ""));
    }
    status_.synced = true;
    status_.offset_ms = static_cast<double>(chosen.offset_us) / 1000.0;
    status_.rtt_ms = static_cast<double>(chosen.delay_us) / 1000.0;
    status_.stratum = chosen.stratum;
    status_.server = outcome.server;
    status_.address = outcome.samples.front().address;
    status_.last_ok_ms = order.start_ms;
    status_.last_error.clear();
    return std::nullopt;
}

// The monotonic time decides when the check runs, so changes to the system clock cannot delay or
// hasten it; the system time is only for the status.
void ClockSynchroniser::set_next_check(std::chrono::steady_clock::duration after) {
    next_check_ = clocks_.monotonic() + after;
    status_.next_check_ms = clocks_.system_ms() + std::chrono::duration_cast<milliseconds>(after).count();
}

}  // namespace wyr
