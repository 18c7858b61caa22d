/*
 * Carries one transmission from request to result on the calling thread. It makes the samples,
 * plans the slot, starts a stream that stays silent behind a closed gate, then keys the radio and
 * opens the gate in whichever order their times demand. While waiting and playing it polls the
 * stop flag and the stream's failure in short sleeps, so both take effect quickly. On a normal end
 * or a halt the gate closes first, the device's buffer plays out and the key drops last; a lost
 * stream skips that wait.
 */
#include "transmission.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "applog.hpp"
#include "ptt_guard.hpp"

namespace wyr::transmit {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// A missing name and a blank one both become "no name given", so a field of spaces isn't searched
// for as a device.
std::optional<std::string> output_name(const std::optional<std::string>& output) {
    if (!output) return std::nullopt;
    std::string name = trimmed(*output);
    if (name.empty()) return std::nullopt;
    return name;
}

// Zero when `later` isn't later, so the delays in the log don't go negative.
std::int64_t whole_ms_after(Clock::time_point later, Clock::time_point earlier) {
    if (later <= earlier) return 0;
    return std::chrono::duration_cast<milliseconds>(later - earlier).count();
}

// Sleeps toward `when`: 20 ms at a time, 0.5 ms at a time in the last 40 ms.
void sleep_toward(const TxClock& clock, Clock::time_point when) {
    // The long step is taken only with more than 40 ms left, so it should end some 20 ms short of
    // `when`; the short steps then overshoot by about half a millisecond. It sleeps once and
    // returns, so the caller must loop, checking for a halt in between.
    const auto left = when - clock.monotonic();
    clock.sleep(left <= milliseconds(40) ? Clock::duration(std::chrono::microseconds(500))
                                         : milliseconds(20));
}

// The stream's failure as the transmission's error: a lost device must not keep the radio keyed.
std::optional<Error> stream_lost(TxOutputStream& stream) {
    auto failure = stream.failure();
    if (!failure) return std::nullopt;
    std::fprintf(stderr, "tx audio stream error: %s\n", failure->c_str());
    return Error{ErrorCode::io, std::string(kOutputLost) + *failure};
}

// Gives up the key (if one is held) and tells what that means for the result.
Result<bool> end_with(std::optional<PttGuard>& guard, bool halted) {
    if (guard) {
        if (auto released = guard->release(); !released.ok()) return released.error();
    }
    return halted;
}

// Gives up the key at once (the sound has gone) and ends with `error`.
Result<bool> end_with_error(std::optional<PttGuard>& guard, Error error) {
    // The release's own result is dropped, as the error that ended the transmission is the one to
    // report.
    if (guard) (void)guard->release();
    return error;
}

}  // namespace

Clock::duration played_out_wait(const GatedPlayback& playback, std::uint64_t signal_end, std::uint32_t rate,
                                const TxClock& clock, bool halted, milliseconds latency) {
    const Clock::duration longest = kUnkeyAfterGate + latency;
    const std::int64_t zero_ns = playback.sample_zero_out_ns.load();
    // After a halt the signal's end was not reached, so its time says nothing about the buffer.
    // The same wait covers a device that doesn't tell when sample zero went out; rate 0 is caught
    // before the division below.
    if (halted || zero_ns == 0 || rate == 0) return std::max<Clock::duration>(kUnkeyAfterGate, latency);
    // The time counts from sample zero of the buffer, not from the first one played, as
    // `signal_end` does. At 12000 Hz an FT8 signal ends at sample 157680, 13.14 s after sample
    // zero. Both clocks must share one epoch.
    const auto out_at = Clock::time_point(std::chrono::nanoseconds(
        zero_ns + static_cast<std::int64_t>(static_cast<double>(signal_end) / rate * 1e9)));
    // A signal already out gives a negative distance, which the clamp lifts to kUnkeyAfterGate.
    // The clamp needs a latency that isn't negative, or its bounds would cross.
    return std::clamp<Clock::duration>(out_at - clock.monotonic(), kUnkeyAfterGate, longest);
}

Result<bool> transmit_message(const TxRequest& request, Cat& cat, TxAudio& audio, const TxClock& clock,
                              const std::atomic<bool>& stop, TxReport& report) {
    // The device comes first because the samples are made at its rate. A failure up to the
    // stream's start returns with nothing keyed.
    WYR_TRY(const auto device, audio.find_output(output_name(request.output)));
    auto samples = tx_waveform(request, device.sample_rate);
    if (!samples.ok()) return samples.error();
    const float peak = peak_of(samples.value());

    const bool cat_ptt = request.keys_by_cat();
    // Capped at 500 ms, the length of the silence before the signal, so a start on a boundary has
    // room for the whole lead.
    const std::int64_t ptt_lead_ms =
        static_cast<std::int64_t>(std::min<std::uint64_t>(request.ptt_delay_ms, 500));
    const TxSlotPlan plan =
        plan_tx_slot(clock.corrected_ms(), request.ft4, request.parity, cat_ptt ? ptt_lead_ms : 0);
    program_log_line("tx", plan_log_line(request, peak, device, plan));
    report.set_slot(static_cast<std::uint64_t>(plan.slot_start_ms));
    report.emit("waiting");

    // From here on the monotonic clock: a later clock correction does not move the start.
    const Clock::time_point t0 = clock.monotonic();
    // The corrected clock is read again, since planning and logging took time. With the start at
    // 15000000 and the clock at 14999800, 200 ms remain; a start already past gives 0.
    const std::int64_t until_start =
        std::max<std::int64_t>(plan.start_ms - std::max<std::int64_t>(clock.corrected_ms(), 0), 0);
    const Clock::time_point start_at = t0 + milliseconds(until_start);

    auto playback = std::make_shared<GatedPlayback>();
    playback->samples = std::move(samples).value();
    // The slot's silence after the signal is not played: the key drops once the signal is out.
    const std::uint64_t signal_end = tx_signal_end(request, device.sample_rate, playback->samples.size());
    // The lead-in that has already passed is stepped over: 300 ms at 48000 Hz is sample 14400. It
    // has to be set before the stream starts, because from then on the device side may use the
    // position too.
    playback->position =
        static_cast<std::uint64_t>(static_cast<double>(plan.skip_ms) / 1000.0 * device.sample_rate);
    WYR_TRY(auto started, audio.start(device, playback));
    std::unique_ptr<TxOutputStream> stream = std::move(started);
    // The gate opens ahead by what the device still holds, so the sound leaves on time.
    const milliseconds latency = stream->latency();
    const Clock::time_point gate_at = start_at - latency;

    // For a start 500 ms into the slot with 400 ms skipped and a 200 ms lead, the signal is due at
    // +600 and the key at +400 ms.
    const Clock::time_point signal_at = start_at + milliseconds(kLeadInMs - plan.skip_ms);
    const Clock::time_point key_at = signal_at - milliseconds(ptt_lead_ms);
    enum class Step { key, gate };
    std::vector<Step> steps{Step::gate};
    // The key isn't always first. With the key due at +400 and the start at +500 ms, a latency of
    // 30 ms puts the gate at +470, after the key; a latency of 120 ms puts it at +380, before it.
    // Opening early is harmless to the signal, since the first samples out are the silent lead-in.
    if (cat_ptt) steps.insert(key_at <= gate_at ? steps.begin() : steps.end(), Step::key);

    std::optional<PttGuard> guard;
    std::int64_t gate_late = 0, ptt_late = 0, key_ms = 0;
    for (const Step step : steps) {
        const Clock::time_point due = step == Step::key ? key_at : gate_at;
        for (;;) {
            // Stop and failure are looked at before the due time, so a halt arriving just as a
            // step falls due still prevents it. `guard` is empty if the key step hasn't run, and
            // then nothing is released.
            if (stop.load()) return end_with(guard, /*halted=*/true);
            if (auto lost = stream_lost(*stream)) return end_with_error(guard, std::move(*lost));
            if (clock.monotonic() >= due) break;
            sleep_toward(clock, due);
        }
        if (step == Step::key) {
            const Clock::time_point t = clock.monotonic();
            // If keying fails this returns before "tx" is reported, with `guard` still empty.
            WYR_TRY(auto keyed, PttGuard::key(cat));
            guard.emplace(std::move(keyed));
            key_ms = whole_ms_after(clock.monotonic(), t);
            ptt_late = whole_ms_after(t, key_at);
            report.emit("tx");
        } else {
            playback->gate_open.exchange(true);
            gate_late = whole_ms_after(clock.monotonic(), gate_at);
            if (!cat_ptt) report.emit("tx");
        }
    }
    program_log_line("tx",
                     fmt::format("on air: audio gate opened {} ms after the planned time (planned {} ms "
                                 "early for the output's buffer); PTT keyed {} ms after its planned time and "
                                 "the rig took {} ms to answer the key command",
                                 gate_late, latency.count(), ptt_late, key_ms));

    // The play limit counts from here, after both steps, so the wait for the slot doesn't use it
    // up.
    const Clock::time_point on_air = clock.monotonic();
    bool halted = false;
    for (;;) {
        if (stop.load()) {
            playback->gate_open.exchange(false);
            halted = true;
            break;
        }
        // The position tells what the device has taken, not what has been heard, which is why a
        // wait follows the loop.
        if (playback->position.load() >= signal_end) break;
        // A device that stops taking samples without reporting a failure leaves the position
        // standing; this is then what ends the loop, with `halted` still false.
        if (clock.monotonic() - on_air > kPlayLimit) break;
        if (auto lost = stream_lost(*stream)) {
            playback->gate_open.exchange(false);
            return end_with_error(guard, std::move(*lost));
        }
        clock.sleep(milliseconds(10));
    }
    playback->gate_open.exchange(false);
    // What the device still holds plays out before the key drops.
    clock.sleep(played_out_wait(*playback, signal_end, device.sample_rate, clock, halted, latency));
    auto ended = end_with(guard, halted);
    // The stream is kept until after the unkey, so that closing it can't cut off the tail still in
    // the device.
    stream.reset();
    return ended;
}

}  // namespace wyr::transmit
