/*
 * Decodes one slot at a time and sends the results to the event sink, the WSJT-X output and, if
 * enabled, the text log. A worker loop takes jobs from a queue and carries a depth setting from
 * slot to slot, so that FT8 decodes which end too late make the following ones lighter. An FT8
 * slot goes through up to three searches, from narrow and quick to full, with a list of shown
 * decodes that keeps later searches from repeating them; FT4 has a single search. Call hashes and
 * signal history live in the shared engine state, and their locks are held throughout the search.
 */
#include "slot_decoder.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

#include "applog.hpp"
#include "corrected_clock.hpp"
#include "decode_event.hpp"
#include "engine_events.hpp"
#include "slot_files.hpp"

namespace wyr {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSameDecodeHz = 6.0;
constexpr double kMinFocusHz = 100.0;
// Decodes ending later than this into the next slot cannot be answered in time.
constexpr std::int64_t kLateMs = 300;
// A slot that carried our own signal this long holds what the radio's monitor (or a loopback)
// heard of us, at full strength, and the false decodes beside it: it is not decoded. Less is
// the end of a transmission reported just after the slot boundary.
constexpr std::int64_t kOwnSignalMs = 1000;
// From this depth step on the full decode is as light as the first look, which is left out.
constexpr int kNoFirstLookStep = 2;
// The last decode is to reach the page this long before the next slot, so that the sequencer
// can still key a reply on time.
constexpr std::int64_t kShownAheadMs = 200;

// Measured on the steady clock, so a correction of the UTC clock during a decode does not distort
// the figure.
std::int64_t ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One slot's publishing of its decodes: counts them, keeps their "ALL.TXT" lines, tells the
// WSJT-X output and emits "decode".
class SlotPublisher {
public:
    SlotPublisher(const EngineCtx& ctx, const DecoderOpts& opts, std::uint64_t slot_ms)
        : ctx_(ctx), opts_(opts), slot_ms_(slot_ms) {}

    void publish(const qv::DecodeResult& result) {
        const DecodeEvent event = make_decode_event(slot_ms_, result);
        ++count_;
        ctx_.state->wsjtx().decode(opts_, event, ctx_.off_air);
        // The dial is kept in kHz and written in MHz: 14074 becomes 14.074. The lines are
        // collected here and appended to the file together after the search.
        lines_.push_back(all_txt_line(event, opts_.dial_khz / 1000.0, opts_.ft4 ? "FT4" : "FT8"));
        emit_decode(*ctx_.events, event);
    }

    std::uint64_t count() const { return count_; }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    // The context and options are borrowed from decode_slot, so a publisher must not outlive that
    // call.
    const EngineCtx& ctx_;
    const DecoderOpts& opts_;
    const std::uint64_t slot_ms_;
    std::uint64_t count_ = 0;
    std::vector<std::string> lines_;
};

// A cheaper copy of the configured search: one pass and a capped number of candidates, without
// drift tracking. Fields not set here, the frequency window among them, keep the caller's values.
qv::DecodeParams light_params(const qv::DecodeParams& params, std::uint64_t max_candidates) {
    qv::DecodeParams light = params;
    light.max_candidates = max_candidates;
    light.passes = 1;
    light.osd_candidates = 10;
    light.coherent = 1;
    light.align_full = 2;
    light.alt_metric_weight = 0.0;
    light.track_drift = false;
    return light;
}

void decode_ft4_slot(const EngineCtx& ctx, const DecoderOpts& opts, std::span<const float> samples,
                     SlotPublisher& publisher) {
    // The user's window is narrowed to 100 to 4000 Hz at most: a setting of 50 to 5000 searches
    // 100 to 4000.
    const qv::Ft4Params params = ft4_params(std::max(opts.f_min, 100.0), std::min(opts.f_max, 4000.0));
    qv::DecodeContext context;
    // Only the thread pool is passed on; FT4 uses neither the call hashes nor the history.
    context.executor = &ctx.state->decoder_pool();
    for (const qv::DecodeResult& result : qv::decode_ft4(samples, params, context)) publisher.publish(result);
}

// Runs the searches in order of cost, so that the likeliest answers appear early. The caller must
// hold both the hash and the history lock, since the searches use that state directly.
void decode_ft8_slot(const EngineCtx& ctx, const qv::DecodeParams& params, int step, const std::string& label,
                     std::uint64_t slot_ms, std::span<const float> samples, Clock::time_point t0,
                     SlotPublisher& publisher) {
    EngineState& state = *ctx.state;
    std::vector<ShownDecode> shown;
    qv::DecodeContext looks;
    looks.executor = &state.decoder_pool();
    looks.call_hashes = &state.call_hashes;

    const double focus = state.focus_hz();
    // Nothing has been shown yet, so these results are published unchecked and noted for the two
    // searches that follow.
    if (const auto quick = quick_look_params(params, focus)) {
        const auto found = qv::decode_ft8(samples, *quick, looks);
        for (const qv::DecodeResult& result : found) {
            publisher.publish(result);
            shown.push_back({result.message, result.freq_hz});
        }
        program_log_line("rx", fmt::format("slot {}: quick look at {:.0f} Hz took {} ms, found {}", label,
                                           focus, ms_since(t0), found.size()));
    }

    if (step < kNoFirstLookStep) {
        const Clock::time_point t1 = Clock::now();
        std::size_t newly_shown = 0;
        for (const qv::DecodeResult& result : qv::decode_ft8(samples, first_look_params(params), looks)) {
            // The first look covers the focus window again, so a station found by the quick look
            // turns up a second time here.
            if (already_shown(shown, result)) continue;
            publisher.publish(result);
            shown.push_back({result.message, result.freq_hz});
            ++newly_shown;
        }
        program_log_line(
            "rx", fmt::format("slot {}: first look took {} ms, showed {}", label, ms_since(t1), newly_shown));
    }

    // Only the full search gets the history; the looks before it run without one, on the same pool
    // and call hashes.
    qv::DecodeContext full = looks;
    full.history = &state.history.history;
    // Numbers the 15 s periods, so that neighbouring slots differ by one: a slot starting at 45000
    // ms is cycle 3, the next is 4.
    full.cycle = static_cast<std::int64_t>(slot_ms / 15000);
    (void)qv::decode_ft8(samples, params_at_step(params, step), full, [&](const qv::DecodeResult& result) {
        // Results go out through this callback, and the returned list is dropped.
        if (!already_shown(shown, result)) publisher.publish(result);
    });
}

// On Linux the nice value belongs to a thread, so passing the thread id lowers this thread and not
// the whole process.
void lower_own_priority() {
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    // getpriority may return -1 as a real nice value, so an error can be told only by errno, which
    // has to be cleared first.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0) ::setpriority(PRIO_PROCESS, tid, nice + 1);
}

bool carried_own_signal(const EngineState& state, std::uint64_t slot_ms, std::size_t samples) {
    const auto start_ms = static_cast<std::int64_t>(slot_ms);
    // Covers just the part of the slot that is in hand: 162000 samples reach 13500 ms past its
    // start.
    const auto end_ms = start_ms + static_cast<std::int64_t>(samples / 12);
    return state.on_air().signal_ms_within(start_ms, end_ms) >= kOwnSignalMs;
}

// The depth for the next slots, from how this one's decoding ended against its end.
void fit_depth_to_slot(DecodeDepth& depth, const std::string& label, std::uint64_t slot_ms, std::int64_t work_ms) {
    const std::int64_t shown_by = static_cast<std::int64_t>(slot_ms) + 15000 - kShownAheadMs;
    const int before = depth.step();
    // The second figure is the time left, negative when late: for a slot starting at 0 the limit
    // is 14800 ms, so ending at 14900 gives -100.
    depth.finished(work_ms, shown_by - corrected_now_ms());
    // The log gets a line only when the step changes, not for each slot.
    if (depth.step() == before) return;
    program_log_line("rx", depth.step() > before
                               ? fmt::format("slot {}: decoding ended too late for a reply; the next slots are "
                                             "decoded lighter (step {} of {})",
                                             label, depth.step(), DecodeDepth::kLightest)
                               : fmt::format("slot {}: decoding keeps up; the next slots are decoded deeper (step "
                                             "{} of {})",
                                             label, depth.step(), DecodeDepth::kLightest));
}

}  // namespace

// Searches a narrow band around the frequency the operator is watching, cut to the configured
// window. A focus of 1500 Hz gives 1470 to 1590. With a focus of 100 and a lower bound of 200, the
// band would run from 200 to 190, so there is no quick look.
std::optional<qv::DecodeParams> quick_look_params(const qv::DecodeParams& params, double focus_hz) {
    // A focus that is not a number counts as none.
    if (!(focus_hz >= kMinFocusHz)) return std::nullopt;
    // fmax and fmin take the focus bound where the window's own is not a number.
    const double low = std::fmax(focus_hz - 30.0, params.f_min);
    const double high = std::fmin(focus_hz + 90.0, params.f_max);
    if (!(high > low)) return std::nullopt;
    qv::DecodeParams quick = light_params(params, 30);
    quick.f_min = low;
    quick.f_max = high;
    return quick;
}

qv::DecodeParams first_look_params(const qv::DecodeParams& params) {
    // Twice the quick look's 30 candidates, since this one spans the whole configured window.
    return light_params(params, 60);
}

// These settings are fixed: apart from the frequency window, neither the decoder options nor the
// depth step changes an FT4 search.
qv::Ft4Params ft4_params(double f_min, double f_max) {
    qv::Ft4Params params;
    params.passes = 3;
    params.max_candidates = 60;
    params.f_min = f_min;
    params.f_max = f_max;
    params.osd_order = 3;
    params.bp_iterations = 60;
    params.osd_max_unsatisfied = 46;
    params.osd_crc_checks = 40;
    params.min_sync = 4.5;
    params.osd_max_distance = 0.4f;
    return params;
}

// The text must match exactly and the frequencies must differ by less than 6 Hz: 1500 and 1505
// count as the same decode, 1500 and 1506 do not.
bool already_shown(const std::vector<ShownDecode>& shown, const qv::DecodeResult& result) {
    return std::any_of(shown.begin(), shown.end(), [&](const ShownDecode& seen) {
        return seen.message == result.message && std::abs(seen.freq_hz - result.freq_hz) < kSameDecodeHz;
    });
}

void decode_slot(const EngineCtx& ctx, std::uint64_t slot_ms, std::span<const float> samples, DecodeDepth* depth) {
    EngineState& state = *ctx.state;
    const std::string label = slot_label(slot_ms);
    // Leaves before any event is sent, so a skipped slot produces neither "slot-decoding" nor a
    // done event, and the depth stays as it was.
    if (carried_own_signal(state, slot_ms, samples.size())) {
        program_log_line("rx", "slot " + label + ": not decoded, we were transmitting");
        return;
    }
    // One snapshot serves the whole slot, so options changed during the decode take effect with
    // the next one.
    const DecoderOpts opts = state.opts();
    const qv::DecodeParams params = decoder_config_from_opts(opts, processor_count());
    emit_slot_event(*ctx.events, "slot-decoding", slot_ms);
    const Clock::time_point t0 = Clock::now();
    state.wsjtx().slot_started(opts);

    SlotPublisher publisher(ctx, opts, slot_ms);
    {
        // Both locks are held until the search ends, so decodes sharing this engine state run one
        // after another. Other code that needs both should take them in this order to avoid a
        // deadlock.
        std::lock_guard hashes_lock(state.call_hashes_mutex);
        std::lock_guard history_lock(state.history_mutex);
        // Joint decoding matches earlier cycles of the same signals: another band has none.
        if (std::abs(state.history.dial_khz - opts.dial_khz) > 0.5) {
            // Stored together with the reset, so the history builds up again from this slot on. A
            // move from 14074 to 7074 kHz clears it; a shift of 0.3 kHz does not.
            state.history.dial_khz = opts.dial_khz;
            state.history.history = {};
        }
        if (opts.ft4) {
            decode_ft4_slot(ctx, opts, samples, publisher);
        } else {
            // Without a depth, as in a replay, the search runs at step 0.
            decode_ft8_slot(ctx, params, depth ? depth->step() : 0, label, slot_ms, samples, t0, publisher);
        }
    }
    // FT4 is left out because the fitting reckons with 15 s slots.
    if (depth && !opts.ft4) fit_depth_to_slot(*depth, label, slot_ms, ms_since(t0));

    if (opts.log_all_txt) append_all_txt(opts.log_dir, publisher.lines());

    const std::int64_t slot_length_ms = opts.ft4 ? 7500 : 15000;
    // Time past the slot's end, negative when the decode finished early. An FT8 slot starting at
    // 15000 ms and done at 30450 is 450 ms late and gets the log line.
    const std::int64_t lateness =
        std::max<std::int64_t>(corrected_now_ms(), 0) - static_cast<std::int64_t>(slot_ms) - slot_length_ms;
    if (lateness > kLateMs) {
        program_log_line("rx",
                         fmt::format("slot {}: decoding finished {} ms into the next slot ({} ms of work, {} "
                                     "decodes): a reply to it starts late",
                                     label, lateness, ms_since(t0), publisher.count()));
    }
    // Sent after the search and the log file, so the count is final and the reported time includes
    // writing the file.
    emit_slot_done(*ctx.events, slot_ms, publisher.count(), static_cast<std::uint64_t>(ms_since(t0)));
    state.wsjtx().slot_finished(opts);
}

void run_slot_decoder(const EngineCtx& ctx, SlotJobQueue& jobs) {
    lower_own_priority();
    // Lives as long as the loop, so what one slot teaches about speed carries over to the next.
    DecodeDepth depth;
    // The loop ends when the queue returns no job.
    while (std::optional<SlotJob> job = jobs.pop()) {
        decode_slot(ctx, job->slot_ms, job->samples, &depth);
    }
}

}  // namespace wyr
