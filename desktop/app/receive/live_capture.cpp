/*
 * Carries sound from the capture stream through the pipeline to the slot decoder. run_live_capture
 * opens the device, reports the outcome once, then starts a decoder thread and loops over chunks
 * until the stop flag is set. The pipeline calls back into LiveSlots, which emits slot events,
 * queues decode jobs and records ended slots. Decoding has its own thread so that a slow decode
 * does not hold up reading. At the end the stream, pipeline, queue and decoder are shut down in
 * that order.
 */
#include "live_capture.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "applog.hpp"
#include "capture_pipeline.hpp"
#include "capture_stream.hpp"
#include "corrected_clock.hpp"
#include "engine_events.hpp"
#include "slot_decoder.hpp"
#include "slot_files.hpp"

namespace wyr {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds each wait for sound, so the loop looks at the stop flag and the silence watch about ten
// times a second even when the device delivers nothing.
constexpr auto kReadTimeout = std::chrono::milliseconds(100);
// Lost input is logged at most this often, so a struggling machine does not fill the log.
constexpr auto kLossLogInterval = std::chrono::seconds(10);

std::string lower_case(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Where the cut slots go: "slot" to the windows, jobs to the slot decoder, whole slots to
// the recorder.
class LiveSlots final : public SlotCutterListener {
public:
    LiveSlots(const EngineCtx& ctx, SlotJobQueue& jobs) : ctx_(ctx), jobs_(jobs) {}

    void slot_started(std::uint64_t slot_ms) override { emit_slot_event(*ctx_.events, "slot", slot_ms); }
    void slot_due(SlotJob job) override { jobs_.push(std::move(job)); }
    void slot_ended(std::uint64_t slot_ms, std::span<const float> samples) override {
        // Hands every ended slot over with the options of that moment; record_slot gets them to
        // judge by, so a change made during a slot already counts at its end.
        record_slot(ctx_.state->opts(), slot_ms, samples);
    }

private:
    const EngineCtx& ctx_;
    SlotJobQueue& jobs_;
};

// Input lost on the way: samples the ring dropped because this loop fell behind, and buffers
// the device lost before they reached us.
class LossLog {
public:
    // Both counters are running totals, and the line gives the growth since the last line written.
    // A loss inside the interval leaves the remembered totals alone, so the next line includes it:
    // with 100 dropped samples logged, a total of 250 after 4 s writes nothing, and a total of 300
    // after 12 s writes 200.
    void check(const CaptureStream& stream, Clock::time_point now) {
        const std::uint64_t dropped = stream.overruns();
        const std::uint64_t lost = stream.device_overflows();
        if ((dropped == dropped_ && lost == lost_) || now - last_ < kLossLogInterval) return;
        program_log_line("rx", "audio input: " + std::to_string(dropped - dropped_) +
                                   " samples dropped (the capture loop fell behind), " +
                                   std::to_string(lost - lost_) + " buffers lost by the device");
        dropped_ = dropped;
        lost_ = lost;
        last_ = now;
    }

private:
    std::uint64_t dropped_ = 0;
    std::uint64_t lost_ = 0;
    Clock::time_point last_{};
};

void capture_until_stopped(const EngineCtx& ctx, CaptureStream& stream, CapturePipeline& pipeline,
                           const std::atomic<bool>& stop, LiveSlots& slots) {
    const std::string listening = listening_message(stream.sample_rate());
    SilenceWatch silence(Clock::now());
    LossLog losses;
    std::vector<float> chunk;
    while (!stop.load()) {
        // Reported once; the loop goes on, and restarting is the operator's choice.
        if (const auto failure = stream.failure())
            emit_rx_state(*ctx.events, "error", "audio stream: " + *failure);
        const CaptureStream::Read read = stream.read(chunk, kReadTimeout);
        const Clock::time_point now = Clock::now();
        if (read == CaptureStream::Read::timeout) {
            if (silence.timed_out(now)) emit_rx_state(*ctx.events, "error", kNoSoundMessage);
            // A timeout brings no chunk, so the pipeline is not run.
            continue;
        }
        if (silence.audio(now)) emit_rx_state(*ctx.events, "running", listening);
        losses.check(stream, now);
        // Read afresh for each chunk, so a switch to FT4 or a new decode point takes effect
        // without restarting reception.
        const DecoderOpts opts = ctx.state->opts();
        pipeline.process(chunk, now, corrected_now_ms(), opts.ft4, opts.decode_at_s, *ctx.events, slots);
    }
}

}  // namespace

void run_live_capture(const EngineCtx& ctx, const std::optional<std::string>& device,
                      const std::string& channel, const std::shared_ptr<std::atomic<bool>>& stop,
                      const std::shared_ptr<OpenReport>& report) {
    // The channel name is lower-cased first, so "Right" picks the same channel as "right".
    auto opened = CaptureStream::open(device, channel_choice(lower_case(channel)));
    if (auto* error = std::get_if<std::string>(&opened)) {
        report->send(Result<>::failure(ErrorCode::io, *error));
        return;
    }
    std::unique_ptr<CaptureStream> stream = std::move(std::get<std::unique_ptr<CaptureStream>>(opened));
    std::optional<CapturePipeline> pipeline;
    // The pipeline refuses a sample rate it cannot handle by throwing. It is built before success
    // is reported, so that start_rx can still return this as an ordinary failure.
    try {
        pipeline.emplace(stream->sample_rate(), Clock::now());
    } catch (const std::invalid_argument&) {
        report->send(Result<>::failure(
            ErrorCode::io,
            "audio device: sample rate " + std::to_string(stream->sample_rate()) + " Hz is not supported"));
        return;
    }
    // If start_rx has already given up, nobody waits for this report. The stop flag is set by then
    // or soon after, so the capture loop ends and the function winds down as after a normal stop.
    report->send(success());
    emit_rx_state(*ctx.events, "running", listening_message(stream->sample_rate()));

    SlotJobQueue jobs;
    std::thread decoder([&ctx, &jobs] {
        // An exception leaving a thread's function would end the whole program, so it is logged
        // here instead.
        try {
            run_slot_decoder(ctx, jobs);
        } catch (...) {
            log_panic("slot decoder");
        }
    });
    LiveSlots slots(ctx, jobs);
    capture_until_stopped(ctx, *stream, *pipeline, *stop, slots);

    // The order matters. Closing the stream ends the input, and finish may still push a job
    // through slots, so the queue closes after it. The decoder is joined after the close, since it
    // would otherwise go on waiting for jobs. "stopped" then follows the last decodes.
    stream.reset();
    pipeline->finish(slots);
    jobs.close();
    decoder.join();
    emit_rx_state(*ctx.events, "stopped", "stopped");
}

}  // namespace wyr
