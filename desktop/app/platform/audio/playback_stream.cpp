/*
 * Plays a prepared run of mono samples on an output device, holding them back behind a gate. The
 * stream runs from the moment it is opened and sends silence until the gate opens; then fill_gated
 * takes samples from the shared GatedPlayback and moves its position on. The audio callback also
 * works out when sample zero leaves the device and stores that time in the same object. Callback
 * and caller meet only through these shared fields.
 */
#include "playback_stream.hpp"

#include <algorithm>

#include "audio_devices.hpp"
#include "portaudio_session.hpp"

namespace wyr {

namespace {
// A lower limit in seconds: a device that reports 0.035 is asked for 0.25, while one that reports
// 0.4 keeps its own.
constexpr double kMinOutputLatencyS = 0.25;
}  // namespace

// Copies each mono sample to all channels of a frame. With 2 channels, room for 4 frames and the
// samples a, b, c left, the output is a a b b c c 0 0, and the position stops at the end of the
// samples.
void fill_gated(GatedPlayback& playback, std::span<float> out, std::size_t channels) noexcept {
    const bool open = playback.gate_open.load();
    std::uint64_t position = playback.position.load(std::memory_order_acquire);
    // A closed gate leaves the position alone, so playback begins with the first sample whenever
    // it opens. Zero channels must be caught before the division below.
    if (!open || channels == 0) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    const std::size_t frames = out.size() / channels;
    for (std::size_t f = 0; f < frames; ++f) {
        float value = 0.0f;
        if (position < playback.samples.size()) value = playback.samples[position++];
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(f * channels), channels, value);
    }
    // Silences a remainder too short for a frame: 7 values in stereo make 3 frames and one value
    // left over.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(frames * channels), out.end(), 0.0f);
    playback.position.store(position, std::memory_order_release);
}

struct PlaybackStream::Impl {
    Impl(const AudioDeviceInfo& device, std::shared_ptr<GatedPlayback> playback)
        : sample_rate(device.sample_rate), channels(device.channels), playback(std::move(playback)) {}

    // Runs on PortAudio's audio thread.
    static int on_audio(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                        PaStreamCallbackFlags, void* user_data) {
        auto& self = *static_cast<Impl*>(user_data);
        GatedPlayback& playback = *self.playback;
        const bool open = playback.gate_open.load();
        // Read before fill_gated moves it on: the device's output time belongs to the first sample
        // of this buffer.
        const std::uint64_t first = playback.position.load(std::memory_order_acquire);
        fill_gated(playback, {static_cast<float*>(output), frames * self.channels}, self.channels);
        if (open && time != nullptr && time->outputBufferDacTime > 0.0) {
            // Seconds from now until sample zero is heard, negative once it has been. If this
            // buffer sounds in 0.25 s and starts at sample 24000 of a 48000 Hz stream, the result
            // is 0.25 - 0.5 = -0.25.
            const double ahead_s =
                time->outputBufferDacTime - time->currentTime - static_cast<double>(first) / self.sample_rate;
            // PortAudio's times have a clock of their own, so only their difference is used and
            // added to the steady clock.
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            playback.sample_zero_out_ns.store(
                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() +
                static_cast<std::int64_t>(ahead_s * 1e9));
        }
        // The stream goes on with silence after the last sample; it is ended by destroying the
        // PlaybackStream.
        return paContinue;
    }

    const std::uint32_t sample_rate;
    const std::uint16_t channels;
    // Shared ownership keeps the samples alive for the callback even if the caller lets go of them
    // first.
    const std::shared_ptr<GatedPlayback> playback;
    std::unique_ptr<StartedStream> stream;  // last member: it stops before the rest goes
};

std::variant<std::unique_ptr<PlaybackStream>, std::string> PlaybackStream::open(
    const std::optional<std::string>& device, std::shared_ptr<GatedPlayback> playback) {
    if (auto started = ensure_portaudio(); !started.ok())
        return "cannot open the output device: " + started.error().text;
    const std::optional<AudioDeviceInfo> info = find_output_device(device);
    if (!info) return std::string("no audio output device");

    // Made before the stream, since the callback gets its address and may run before open_started
    // returns. It lives on the heap, so that address holds when ownership moves on.
    auto impl = std::make_unique<Impl>(*info, std::move(playback));
    PaStreamParameters output{};
    output.device = info->index;
    output.channelCount = info->channels;
    // Must match the callback, which writes the output as interleaved floats.
    output.sampleFormat = paFloat32;
    {
        std::lock_guard lock(portaudio_mutex());
        const PaDeviceInfo* device_info = Pa_GetDeviceInfo(info->index);
        if (device_info == nullptr) return std::string("no audio output device");
        // A roomy buffer: a gap in transmitted audio splatters and can cost the decode, and a busy
        // machine can hold the callback back for longer than a sound server's own high latency
        // (35 ms through PulseAudio); the transmitter opens its gate that much earlier.
        output.suggestedLatency = std::max(device_info->defaultHighOutputLatency, kMinOutputLatencyS);
    }
    auto opened =
        StartedStream::open_started(nullptr, &output, info->sample_rate, &Impl::on_audio, impl.get());
    if (auto* failure = std::get_if<StartedStream::Failure>(&opened)) {
        return (failure->at_start ? "cannot start the output device: " : "cannot open the output device: ") +
               failure->text;
    }
    impl->stream = std::move(std::get<std::unique_ptr<StartedStream>>(opened));
    return std::unique_ptr<PlaybackStream>(new PlaybackStream(std::move(impl)));
}

PlaybackStream::PlaybackStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PlaybackStream::~PlaybackStream() = default;

std::uint32_t PlaybackStream::sample_rate() const {
    return impl_->sample_rate;
}

std::chrono::milliseconds PlaybackStream::latency() const {
    // Seconds become whole milliseconds, with the fraction cut off: 0.0359 gives 35.
    return std::chrono::milliseconds(static_cast<std::int64_t>(impl_->stream->output_latency() * 1000.0));
}

std::optional<std::string> PlaybackStream::failure() {
    return impl_->stream->failure();
}

}  // namespace wyr
