/*
 * Runs one reception at a time, live or replayed, on a background thread that the engine stops
 * through a shared atomic flag and then joins. start_rx ends the old run, stores the options,
 * clears the joint-decoding history and hands a fresh context to start_live or start_replay.
 * control_mutex_ is held across a whole start or stop, while run_mutex_ covers just the moments
 * when run_ changes, so signal_rx_stop can get in at any stage. Where both are needed,
 * control_mutex_ is taken first. decode_file takes neither lock and shares the pool with
 * reception.
 */
#include "engine.hpp"

#include <chrono>
#include <utility>

#include "applog.hpp"
#include "decode_event.hpp"
#include "live_capture.hpp"
#include "open_report.hpp"
#include "replay.hpp"
#include "slot_decoder.hpp"
#include "wav_files.hpp"

namespace wyr {
namespace {

// Longest time start_rx blocks its caller for a sound card; after it the opening thread is set
// aside in abandoned_.
constexpr auto kOpenTimeout = std::chrono::seconds(8);

}  // namespace

Engine::Engine(EventSink& events, std::shared_ptr<WsjtxOutput> wsjtx, std::shared_ptr<const OnAir> on_air)
    : pool_(processor_count()),
      state_(std::make_shared<EngineState>(pool_, std::move(wsjtx), std::move(on_air))),
      run_events_(events) {}

Engine::~Engine() {
    stop_receive();
    std::lock_guard control(control_mutex_);
    if (abandoned_ && abandoned_->thread.joinable()) abandoned_->thread.join();
}

// Needs control_mutex_ held by the caller. The run is swapped out under run_mutex_ but joined
// after that lock is released, because the join can last as long as a slot's decode and
// signal_rx_stop must not wait for it.
void Engine::stop_locked() {
    std::optional<Run> run;
    {
        std::lock_guard lock(run_mutex_);
        run.swap(run_);
    }
    if (run) {
        run->stop->store(true);
        if (run->thread.joinable()) run->thread.join();
    }
    // A live thread that gave up waiting for its device ends once it sees its flag.
    if (abandoned_) {
        if (abandoned_->thread.joinable()) abandoned_->thread.join();
        abandoned_.reset();
    }
}

void Engine::stop_receive() {
    std::lock_guard control(control_mutex_);
    stop_locked();
}

void Engine::signal_rx_stop() {
    std::lock_guard lock(run_mutex_);
    if (run_) run_->stop->store(true);
}

void Engine::set_decoder_opts(const DecoderOpts& opts) {
    state_->store_opts(opts);
}

void Engine::set_focus_hz(double hz) {
    state_->set_focus_hz(hz);
}

// The old run is joined before begin_run silences its sink, so its closing events still go out.
// The options are stored before the new thread exists, because that thread reads them from the
// shared state.
Result<> Engine::start_rx(const SourceSpec& source, const DecoderOpts& opts) {
    std::lock_guard control(control_mutex_);
    stop_locked();
    state_->store_opts(opts);
    state_->clear_history();
    EngineCtx ctx{state_, run_events_.begin_run(), std::holds_alternative<ReplaySource>(source)};
    if (const auto* live = std::get_if<LiveSource>(&source)) return start_live(*live, std::move(ctx));
    return start_replay(std::get<ReplaySource>(source), std::move(ctx));
}

Result<> Engine::start_live(const LiveSource& source, EngineCtx ctx) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto report = std::make_shared<OpenReport>();
    std::thread thread([ctx, device = source.device, channel = source.channel, stop, report] {
        try {
            run_live_capture(ctx, device, channel, stop, report);
        } catch (...) {
            log_panic("live receive");
        }
        // A thread that ends without a report has failed to open.
        report->send(Result<>::failure(ErrorCode::io, "timed out opening the audio device"));
    });
    {
        std::lock_guard lock(run_mutex_);
        // Published without its thread while the device is still opening, so that signal_rx_stop
        // can already reach the flag. The thread is moved in once the input reports that it runs.
        run_ = Run{stop, {}};
    }
    const auto outcome = report->wait_until(std::chrono::steady_clock::now() + kOpenTimeout);
    if (outcome && outcome->ok()) {
        std::lock_guard lock(run_mutex_);
        run_->thread = std::move(thread);
        return success();
    }
    {
        std::lock_guard lock(run_mutex_);
        run_.reset();
    }
    if (outcome) {
        // The thread has already reported its failure and is about to return, so this join is
        // short.
        thread.join();
        return *outcome;
    }
    // Joined before the next start; until then nothing it says reaches the windows.
    stop->store(true);
    run_events_.end_runs();
    abandoned_ = Run{stop, std::move(thread)};
    return Result<>::failure(ErrorCode::io, "timed out opening the audio device");
}

Result<> Engine::start_replay(const ReplaySource& source, EngineCtx ctx) {
    auto files = replay_files(source.folder);
    // A folder that cannot be used fails here, before a thread exists, and run_ stays empty.
    if (!files.ok()) return files.error();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([ctx, files = std::move(files).value(), stop, speed = source.speed] {
        try {
            run_replay(ctx, files, *stop, speed);
        } catch (...) {
            log_panic("replay");
        }
    });
    std::lock_guard lock(run_mutex_);
    run_ = Run{stop, std::move(thread)};
    return success();
}

// The options are clamped here because they do not pass through store_opts, and the stored ones
// stay as they are. The call hashes start empty for each file, so the result does not depend on
// what reception has heard. A file without decodes gives an empty array, not an error.
Result<nlohmann::json> Engine::decode_file(const std::string& path, const DecoderOpts& opts) {
    WYR_TRY(auto slot, load_wav_12k(path));
    const DecoderOpts clamped = clamp_decoder_opts(opts, processor_count());
    qv::CallHashes call_hashes;
    qv::DecodeContext context;
    context.executor = &pool_;
    context.call_hashes = &call_hashes;
    const std::vector<float>& samples = slot.samples;
    // A file is decoded on its own, FT4 over the whole usual band whatever the window says.
    const std::vector<qv::DecodeResult> results =
        clamped.ft4 ? qv::decode_ft4(samples, ft4_params(200.0, 3400.0), context)
                    : qv::decode_ft8(samples, decoder_config_from_opts(clamped, processor_count()), context);
    nlohmann::json records = nlohmann::json::array();
    for (const qv::DecodeResult& result : results) {
        records.push_back(nlohmann::json(decode_event_json(make_decode_event(slot.slot_ms, result))));
    }
    return records;
}

}  // namespace wyr
