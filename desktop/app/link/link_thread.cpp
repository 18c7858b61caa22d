/*
 * Runs one link on its own thread, from opening the input to the final "stopped" event. Each round
 * of the loop first drains the queued commands, then reads a chunk, resamples it and feeds it to
 * the driver. The events that come back from either go through one dispatcher, which splits audio
 * and stops for the transmitter from records for the windows. The driver is local to this thread
 * and needs no lock; other threads reach the loop through the command queue and the stop flag.
 */
#include "link_thread.hpp"

#include <algorithm>

#include "link_transmitter.hpp"
#include "qv/waterfall.hpp"
#include "wyr/link/driver.hpp"

namespace wyr::link_app {
namespace {

using Clock = std::chrono::steady_clock;

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::uint64_t wall_ms(const transmit::TxClock& clock) {
    // A negative corrected time becomes 0, because the cast to unsigned would turn it into a huge
    // one.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(clock.corrected_ms(), 0));
}

// A monotonic reading before `since` counts as no time passed.
bool more_than(Clock::time_point now, Clock::time_point since, Clock::duration span) {
    return now > since && now - since > span;
}

}  // namespace

Result<> LinkCommandQueue::push(link::LinkDriverCmd command) {
    std::lock_guard lock(mutex_);
    if (closed_) return Result<>::failure(ErrorCode::not_found, kLinkNotRunning);
    if (waiting_.size() >= limit_) return Result<>::failure(ErrorCode::busy, kLinkBusy);
    waiting_.push_back(std::move(command));
    return success();
}

std::vector<link::LinkDriverCmd> LinkCommandQueue::take_all() {
    std::lock_guard lock(mutex_);
    // The commands are moved out under the lock and handled after it is released, so a sender
    // never waits for the driver's work.
    std::vector<link::LinkDriverCmd> taken(std::make_move_iterator(waiting_.begin()),
                                           std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    return taken;
}

void LinkCommandQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Commands still waiting are dropped without being carried out. The flag changes under the
    // lock that push takes, so none can slip in afterwards.
    waiting_.clear();
}

void LinkReadiness::set(std::string message) {
    std::lock_guard lock(mutex_);
    // The first message wins; a later one changes nothing.
    if (message_) return;
    message_ = std::move(message);
    changed_.notify_all();
}

std::optional<std::string> LinkReadiness::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate covers a message set before the wait began, as well as spurious wakeups.
    changed_.wait_for(lock, limit, [&] { return message_.has_value(); });
    return message_;
}

void run_link(LinkThreadStart start) {
    const StartOpts& opts = start.opts;
    const transmit::TxClock& clock = start.clock;
    std::optional<std::string> device;
    if (opts.input && !opts.input->empty()) device = opts.input;
    auto opened = start.audio->open_input(device, channel_choice(lower_ascii(opts.channel)));
    if (auto* failure = std::get_if<std::string>(&opened)) {
        // The queue closes before the failure is reported, so a starter woken by it already finds
        // commands refused.
        start.commands->close();
        start.readiness->failed(*failure);
        return;
    }
    std::unique_ptr<LinkInput> input = std::move(std::get<std::unique_ptr<LinkInput>>(opened));
    std::optional<qv::Resampler> resampler;
    try {
        resampler.emplace(input->sample_rate());
    } catch (const std::invalid_argument&) {
        start.commands->close();
        start.readiness->failed("audio device: its sample rate of " + std::to_string(input->sample_rate()) +
                                " Hz is not supported");
        return;
    }
    // Both the device and its rate are accepted by now. Commands sent from here on wait in the
    // queue until the loop starts.
    start.readiness->ready();

    link::LinkConfig config = link::new_link_config(opts.call, opts.locator);
    link::apply_start_options(config, {opts.max_level, opts.lock_level, opts.accept_calls, opts.id_minutes});
    link::LinkDriver driver = link::new_link_driver(link::new_link_session(std::move(config)),
                                                    std::clamp(opts.beacon_hz, 500.0, 2500.0));
    LinkTransmitter transmitter(start.events, start.cat, start.audio->output(), clock,
                                {opts.output, opts.level, opts.ptt, opts.ptt_delay_ms});
    const auto dispatch = [&](std::vector<link::LinkEvent> events) {
        for (link::LinkEvent& event : events) {
            if (auto* tx = std::get_if<link::event::TxAudio>(&event)) {
                transmitter.send(std::move(tx->samples), tx->start_ms);
            } else if (std::holds_alternative<link::event::StopTx>(event)) {
                transmitter.stop_all();
            } else {
                start.events.ui(link_event_json(event));
            }
        }
    };

    // Both timers start now, so the first level needs more than 100 ms and the first status more
    // than 500 ms.
    Clock::time_point last_level = clock.monotonic();
    Clock::time_point last_status = last_level;
    start.events.ui({{"type", "started"}});
    std::vector<float> chunk;
    while (!start.stop->load()) {
        for (const link::LinkDriverCmd& command : start.commands->take_all())
            dispatch(link::link_handle_command(driver, command, wall_ms(clock)));

        // The bounded wait also paces the loop, so commands and the stop flag are still looked at
        // when no audio arrives.
        input->read(chunk, kAudioWait);
        if (auto failure = input->failure())
            start.events.ui({{"type", "error"}, {"message", "audio stream: " + *failure}});
        if (!chunk.empty()) {
            const std::vector<float> samples = resampler->process(chunk);
            // A chunk may be too short to give any output yet. The round ends here, and the status
            // check is left to a later one.
            if (samples.empty()) continue;
            if (more_than(clock.monotonic(), last_level, kLevelEvery)) {
                last_level = clock.monotonic();
                start.events.emit("link-level", link_level_json(samples));
            }
            dispatch(link::link_feed_audio(driver, samples, wall_ms(clock)));
        }
        if (more_than(clock.monotonic(), last_status, kStatusEvery)) {
            last_status = clock.monotonic();
            start.events.emit("link-status", link_status_json(driver, wall_ms(clock), input->dropped()));
        }
    }

    // The order matters: commands are refused first, then the transmitter ends and releases the
    // key, then the input is closed. Whoever hears "stopped" finds all of that done.
    start.commands->close();
    transmitter.finish();
    input.reset();
    start.events.ui({{"type", "stopped"}});
}

}  // namespace wyr::link_app
