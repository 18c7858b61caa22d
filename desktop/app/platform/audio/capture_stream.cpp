#include "capture_stream.hpp"

#include <pa_linux_alsa.h>

#include <algorithm>
#include <array>
#include <thread>

#include "audio_devices.hpp"
#include "portaudio_session.hpp"

namespace wyr {
namespace {

// The ring holds this much audio, so a reader held up for a moment loses nothing.
constexpr std::uint32_t kRingSeconds = 4;
// How often an idle reader looks for new samples. The callback never signals (signalling could
// make it wait); samples arrive every few tens of milliseconds anyway.
constexpr std::chrono::milliseconds kReadPoll{4};
// A sound-server source has no PortAudio description to take a latency from; the server's own
// buffering is of this order.
constexpr double kServerSourceLatency = 0.1;

}  // namespace

struct CaptureStream::Impl {
    Impl(const AudioDeviceInfo& device, ChannelChoice channel)
        : sample_rate(device.sample_rate),
          channels(device.channels),
          channel(channel),
          ring(static_cast<std::size_t>(device.sample_rate) * kRingSeconds) {}

    // Runs on PortAudio's audio thread: reduces the buffer to mono in pieces through `mono`
    // and writes them into the ring; it never allocates, locks or waits.
    static int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* user_data) {
        auto& self = *static_cast<Impl*>(user_data);
        if ((flags & paInputOverflow) != 0) self.device_overflows.fetch_add(1, std::memory_order_relaxed);
        if (input == nullptr) return paContinue;
        const auto* samples = static_cast<const float*>(input);
        while (frames > 0) {
            const std::size_t piece = std::min<std::size_t>(frames, self.mono.size());
            downmix_into({samples, piece * self.channels}, self.channels, self.channel,
                         {self.mono.data(), piece});
            self.ring.write({self.mono.data(), piece});
            samples += piece * self.channels;
            frames -= piece;
        }
        return paContinue;
    }

    const std::uint32_t sample_rate;
    const std::uint16_t channels;
    const ChannelChoice channel;
    AudioRing ring;
    std::array<float, 1024> mono{};  // the callback's own
    std::atomic<std::uint64_t> device_overflows{0};
    std::unique_ptr<StartedStream> stream;  // last member: it stops before the rest goes
};

std::variant<std::unique_ptr<CaptureStream>, std::string> CaptureStream::open(
    const std::optional<std::string>& device, ChannelChoice channel) {
    if (auto started = ensure_portaudio(); !started.ok()) return "audio device: " + started.error().text;
    const std::optional<AudioDeviceInfo> info = find_input_device(device);
    if (!info) return std::string("audio input device not found");

    auto impl = std::make_unique<Impl>(*info, channel);
    PaStreamParameters input{};
    input.device = info->index;
    input.channelCount = info->channels;
    // PortAudio converts whatever the card delivers into 32-bit float.
    input.sampleFormat = paFloat32;
    // A sound-server source is opened by its ALSA name, which PortAudio hands to ALSA as it is.
    PaAlsaStreamInfo by_name;
    if (info->server_source) {
        PaAlsa_InitializeStreamInfo(&by_name);
        by_name.deviceString = info->name.c_str();
        input.device = paUseHostApiSpecificDeviceSpecification;
        input.hostApiSpecificStreamInfo = &by_name;
        input.suggestedLatency = kServerSourceLatency;
    } else {
        std::lock_guard lock(portaudio_mutex());
        const PaDeviceInfo* device_info = Pa_GetDeviceInfo(info->index);
        if (device_info == nullptr) return std::string("audio input device not found");
        // Capture needs no low latency, and the roomier buffer rides out a busy machine.
        input.suggestedLatency = device_info->defaultHighInputLatency;
    }
    auto opened =
        StartedStream::open_started(&input, nullptr, info->sample_rate, &Impl::on_audio, impl.get());
    if (auto* failure = std::get_if<StartedStream::Failure>(&opened)) {
        return (failure->at_start ? "could not start audio input: " : "could not open audio input: ") +
               failure->text;
    }
    impl->stream = std::move(std::get<std::unique_ptr<StartedStream>>(opened));
    return std::unique_ptr<CaptureStream>(new CaptureStream(std::move(impl)));
}

CaptureStream::CaptureStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CaptureStream::~CaptureStream() = default;

std::uint32_t CaptureStream::sample_rate() const {
    return impl_->sample_rate;
}

std::uint16_t CaptureStream::channels() const {
    return impl_->channels;
}

CaptureStream::Read CaptureStream::read(std::vector<float>& out, std::chrono::milliseconds timeout,
                                        std::size_t max_samples) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    out.resize(std::max<std::size_t>(max_samples, 1));
    while (true) {
        const std::size_t count = impl_->ring.read(out);
        if (count > 0) {
            out.resize(count);
            return Read::samples;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            out.clear();
            return Read::timeout;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kReadPoll, deadline - now));
    }
}

std::uint64_t CaptureStream::overruns() const {
    return impl_->ring.overruns();
}

std::uint64_t CaptureStream::device_overflows() const {
    return impl_->device_overflows.load(std::memory_order_relaxed);
}

std::optional<std::string> CaptureStream::failure() {
    return impl_->stream->failure();
}

}  // namespace wyr
