#pragma once
// The receive engine: one reception at a time, from a sound card or a folder of recorded
// slots, with the decoder options, the decoder's memory across slots and the process's one
// decoder pool; and decode_file, which decodes a WAV file beside it.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "command_handler.hpp"
#include "decoder_opts.hpp"
#include "engine_state.hpp"
#include "qv/thread_pool.hpp"
#include "run_events.hpp"
#include "wsjtx_output.hpp"
#include "wyr/result.hpp"

namespace wyr {

struct LiveSource {
    std::optional<std::string> device;  // absent or empty: the default input
    std::string channel;                // "right", "mix", else the first channel
};
struct ReplaySource {
    std::string folder;
    double speed = 1.0;
};
using SourceSpec = std::variant<LiveSource, ReplaySource>;

class Engine {
public:
    explicit Engine(EventSink& events, std::shared_ptr<WsjtxOutput> wsjtx = silent_wsjtx_output(),
                    std::shared_ptr<const OnAir> on_air = std::make_shared<OnAir>());
    // Stops reception and waits for every thread it started.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Stops the running reception, stores `opts`, forgets the joint-decoding history and
    // starts the new one; a live input must report open within 8 s. Fails with the input's
    // or the folder's text, reception then stopped with the new options stored.
    Result<> start_rx(const SourceSpec& source, const DecoderOpts& opts);
    void set_decoder_opts(const DecoderOpts& opts);
    // Stops reception and waits until its thread has ended (the slot being decoded finishes).
    void stop_receive();
    // Asks reception to stop and returns at once (the program is ending).
    void signal_rx_stop();
    void set_focus_hz(double hz);

    // The decodes of one WAV file, as "decode" records; the engine's memory is not used.
    Result<nlohmann::json> decode_file(const std::string& path, const DecoderOpts& opts);

    const EngineState& state() const { return *state_; }

private:
    struct Run {
        std::shared_ptr<std::atomic<bool>> stop;
        std::thread thread;
    };

    Result<> start_live(const LiveSource& source, EngineCtx ctx);
    Result<> start_replay(const ReplaySource& source, EngineCtx ctx);
    void stop_locked();

    qv::ThreadPool pool_;
    std::shared_ptr<EngineState> state_;
    RunEvents run_events_;
    // Serialises start_rx and stop_receive.
    std::mutex control_mutex_;
    // Taken briefly, so that signal_rx_stop never waits for a start in progress.
    std::mutex run_mutex_;
    std::optional<Run> run_;        // guarded by run_mutex_
    std::optional<Run> abandoned_;  // guarded by control_mutex_: a live thread that timed out opening
};

}  // namespace wyr
