/*
 * Plays alert sounds and speech one after another on a worker thread while keeping them off an
 * output that a transmission may be using. AlertQueue hands each request to play_alert_blocking,
 * which plays the sound, then the spoken text, both through play_samples_on_device. That function
 * waits for a free output before it opens a stream, and shuts the stream's gate whenever a
 * transmission takes the output during play. The caller of submit never waits for playback;
 * failures there end up on standard error.
 */
#include "alert_player.hpp"

#include <unistd.h>

#include <chrono>
#include <memory>

#include "applog.hpp"
#include "audio_devices.hpp"
#include "decoder_opts.hpp"
#include "playback_stream.hpp"
#include "speech.hpp"
#include "wav_files.hpp"

namespace wyr {
namespace {

using Clock = std::chrono::steady_clock;

// Heard to the end: the device's buffer still holds the last of it when the samples run out.
constexpr auto kPlaybackTail = std::chrono::milliseconds(250);
// How often a playing or waiting alert looks whether a transmission has taken its output. A
// transmission's stream starts at least a few hundred ms before it keys, so this is in time.
constexpr auto kOnAirPoll = std::chrono::milliseconds(10);

// Waits until no transmission may be using `device`; false after kLongestOnAirWait.
bool wait_until_off_the_air(const OnAir& on_air, const std::string& device) {
    // The output is asked first and the clock second, so a free output is accepted at once and one
    // that frees up late still counts.
    const Clock::time_point give_up = Clock::now() + kLongestOnAirWait;
    while (on_air.shares_output(device)) {
        if (Clock::now() >= give_up) return false;
        std::this_thread::sleep_for(kOnAirPoll);
    }
    return true;
}

Result<AudioDeviceInfo> alert_output(const std::optional<std::string>& device) {
    const std::string_view name = device ? trim_white_space(*device) : std::string_view();
    if (name.empty()) {
        // find_output_device is used only once PortAudio has started.
        if (auto started = ensure_portaudio(); !started.ok()) return started.error();
        const auto found = find_output_device(std::nullopt);
        if (!found) return Result<AudioDeviceInfo>::failure(ErrorCode::not_found, "no audio output device");
        return *found;
    }
    WYR_TRY(const auto devices, list_audio_devices());
    // Names must match exactly apart from outer white space; of several outputs with one name the
    // first is taken.
    for (const AudioDeviceInfo& output : devices.outputs) {
        if (output.name == name) return output;
    }
    return Result<AudioDeviceInfo>::failure(ErrorCode::not_found,
                                            "output device '" + std::string(name) + "' not found");
}

Result<> play_sound(const AlertReq& req, const OnAir& on_air) {
    // No sound is a success, not an error, so that an alert with only spoken text still goes on to
    // its speech.
    if (req.sound.empty() || req.sound == "none") return success();
    if (req.sound == "file") {
        if (!req.file || trim_white_space(*req.file).empty())
            return Result<>::failure(ErrorCode::invalid_argument, "no sound file chosen");
        WYR_TRY(auto loaded, load_alert_wav(*req.file));
        AlertSound sound = std::move(loaded);
        return play_samples_on_device(req.device, std::move(sound.samples), sound.sample_rate, req.volume,
                                      on_air);
    }
    return play_samples_on_device(req.device, synthesise_tones(alert_tones(req.sound)), kToneRate, req.volume,
                                  on_air);
}

}  // namespace

// The output is looked up first because its rate decides how the samples are stretched. All
// preparation comes before the wait, so that little time passes between finding the output free
// and opening it.
Result<> play_samples_on_device(const std::optional<std::string>& device, std::vector<float> samples,
                                std::uint32_t rate, double volume, const OnAir& on_air) {
    WYR_TRY(const auto output, alert_output(device));
    auto playback = std::make_shared<GatedPlayback>();
    playback->samples = stretch_to_rate(std::move(samples), rate, output.sample_rate);
    const auto gain = static_cast<float>(alert_gain(volume));
    for (float& s : playback->samples) s *= gain;
    // Taken now, before the stream shares the samples, and after stretching, so it counts samples
    // at the output's rate.
    const std::size_t length = playback->samples.size();
    if (!wait_until_off_the_air(on_air, output.name)) return Result<>::failure(ErrorCode::busy, kOnAirDropped);
    // Set before the stream opens, so that its first samples are not held back.
    playback->gate_open = true;
    auto opened = PlaybackStream::open(output.name, playback);
    if (auto* failure = std::get_if<std::string>(&opened)) return Result<>::failure(ErrorCode::io, *failure);
    auto stream = std::move(std::get<std::unique_ptr<PlaybackStream>>(opened));
    // Timed rather than signalled by the callback, so a stalled device cannot hold the alert;
    // the time the gate stays shut for a transmission does not count.
    auto left = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(length) / stream->sample_rate())) +
                kPlaybackTail;
    // For 96000 samples at 48000 a second, left starts at 2.25 s, tail included. This second limit
    // bounds the whole wait, even if transmissions keep the gate shut.
    const Clock::time_point give_up = Clock::now() + left + kLongestOnAirWait;
    Clock::time_point last = Clock::now();
    while (left > Clock::duration::zero() && Clock::now() < give_up) {
        const bool clear = !on_air.shares_output(output.name);
        playback->gate_open = clear;
        std::this_thread::sleep_for(std::min<Clock::duration>(left, kOnAirPoll));
        const Clock::time_point now = Clock::now();
        // Takes off the time that really passed, as a sleep may last longer than asked. A round
        // with the gate shut takes nothing off, so the alert resumes with its full remainder.
        if (clear) left -= now - last;
        last = now;
    }
    // A failure during play is only written out; the result is still success, so the spoken part
    // of the alert follows.
    if (const auto failure = stream->failure()) {
        const std::string line = "alert audio stream error: " + *failure + "\n";
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    }
    return success();
}

Result<> play_alert_blocking(const AlertReq& req, const OnAir& on_air) {
    // A sound that fails ends the alert here, and its text is not spoken.
    if (auto sound = play_sound(req, on_air); !sound.ok()) return sound;
    if (!req.speak || trim_white_space(*req.speak).empty()) return success();
    WYR_TRY(auto spoken, synthesise_speech(*req.speak, req.voice, req.rate));
    AlertSound speech = std::move(spoken);
    return play_samples_on_device(req.device, std::move(speech.samples), speech.sample_rate, req.volume,
                                  on_air);
}

void report_alert_failure(const std::string& text) {
    const std::string line = "alert: " + text + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// The thread enters run() at once, so every member run() uses must be declared before worker_.
AlertQueue::AlertQueue(const OnAir& on_air) : on_air_(on_air), worker_([this] { run(); }) {}

// Alerts still waiting are dropped, but one being played runs to its end, so the join can take as
// long as that alert.
AlertQueue::~AlertQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

bool AlertQueue::submit(AlertReq req) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() < kCapacity) {
            queue_.push_back(std::move(req));
            // Accepting an alert ends the overflow, so a later one is reported again; in between,
            // only the first dropped alert writes a line.
            overflow_reported_ = false;
            wake_.notify_one();
            return true;
        }
        if (overflow_reported_) return false;
        overflow_reported_ = true;
    }
    // Written after the lock is released, so a slow standard error holds up neither the worker nor
    // other callers.
    report_alert_failure("too many alerts at once; the ones that did not fit were dropped");
    return false;
}

void AlertQueue::run() {
    while (true) {
        AlertReq req;
        {
            std::unique_lock lock(mutex_);
            // The condition also covers an alert queued before the wait began and a wake-up
            // without cause.
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            // Taken out under the lock but played without it, so submit stays quick during
            // playback and the playing alert uses none of the capacity.
            req = std::move(queue_.front());
            queue_.pop_front();
        }
        // An exception leaving the thread's function would end the whole program; caught here, it
        // costs only this alert.
        try {
            if (auto played = play_alert_blocking(req, on_air_); !played.ok())
                report_alert_failure(played.error().text);
        } catch (...) {
            log_panic("alert player");
        }
    }
}

}  // namespace wyr
