#pragma once
// What every thread of the receive engine shares: the stored decoder options, the decoder's
// memory across slots (the call-sign hashes, the joint-decoding history with the dial it
// belongs to), the operator's focus frequency, the process's one decoder pool and the
// WSJT-X output; and the context that one run's threads hold.
#include <atomic>
#include <memory>
#include <mutex>

#include "command_handler.hpp"
#include "decoder_opts.hpp"
#include "on_air.hpp"
#include "qv/decode.hpp"
#include "qv/executor.hpp"
#include "qv/message.hpp"
#include "wsjtx_output.hpp"

namespace wyr {

struct HistoryMemory {
    double dial_khz = 0.0;
    qv::DecodeHistory history;
};

class EngineState {
public:
    EngineState(qv::Executor& decoder_pool, std::shared_ptr<WsjtxOutput> wsjtx,
                std::shared_ptr<const OnAir> on_air = std::make_shared<OnAir>());

    // A copy of the stored options, taken under their lock.
    DecoderOpts opts() const;
    // Replaces the options whole, brought into their sane ranges first.
    void store_opts(const DecoderOpts& opts);

    // 0 when no focus is set.
    double focus_hz() const { return focus_hz_.load(); }
    // Kept when finite and 100 to 4900 Hz; anything else clears the focus.
    void set_focus_hz(double hz);

    qv::Executor& decoder_pool() const { return decoder_pool_; }
    WsjtxOutput& wsjtx() const { return *wsjtx_; }
    // When our own signal was on the air.
    const OnAir& on_air() const { return *on_air_; }

    // The decoder's memory, held for a whole decode. Lock order: call_hashes_mutex first.
    std::mutex call_hashes_mutex;
    qv::CallHashes call_hashes;  // guarded by call_hashes_mutex; never cleared
    std::mutex history_mutex;
    HistoryMemory history;  // guarded by history_mutex

    // A new reception starts without the history of the last (the calls heard stay).
    void clear_history();

private:
    qv::Executor& decoder_pool_;
    const std::shared_ptr<WsjtxOutput> wsjtx_;
    const std::shared_ptr<const OnAir> on_air_;
    mutable std::mutex opts_mutex_;
    DecoderOpts opts_;  // guarded by opts_mutex_
    std::atomic<double> focus_hz_{0.0};
};

// What one run's threads hold: the engine's shared state and the run's own event sink
// (which falls silent once a newer run has begun).
struct EngineCtx {
    std::shared_ptr<EngineState> state;
    std::shared_ptr<EventSink> events;
    // The slots come from recordings: other programs are told their decodes are off the air.
    bool off_air = false;
};

}  // namespace wyr
