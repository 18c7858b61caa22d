/*
 * Guards what the receive threads share. Options are clamped on the way in and copied out whole,
 * so a reader never sees a half-changed set; the focus is a lone atomic and needs no lock.
 */
#include "engine_state.hpp"

#include <cmath>
#include <utility>

namespace wyr {

EngineState::EngineState(qv::Executor& decoder_pool, std::shared_ptr<WsjtxOutput> wsjtx,
                         std::shared_ptr<const OnAir> on_air)
    : decoder_pool_(decoder_pool), wsjtx_(std::move(wsjtx)), on_air_(std::move(on_air)), opts_(default_decoder_opts()) {
    wsjtx_->options_changed(opts_);
}

DecoderOpts EngineState::opts() const {
    std::lock_guard lock(opts_mutex_);
    return opts_;
}

void EngineState::store_opts(const DecoderOpts& opts) {
    DecoderOpts clamped = clamp_decoder_opts(opts, processor_count());
    // Told before opts_mutex_ is taken, so threads calling opts() do not wait for the output.
    wsjtx_->options_changed(clamped);
    std::lock_guard lock(opts_mutex_);
    opts_ = std::move(clamped);
}

void EngineState::set_focus_hz(double hz) {
    focus_hz_.store(std::isfinite(hz) && hz >= 100.0 && hz <= 4900.0 ? hz : 0.0);
}

void EngineState::clear_history() {
    std::lock_guard lock(history_mutex);
    history.history.entries.clear();
    history.history.signals.clear();
}

}  // namespace wyr
