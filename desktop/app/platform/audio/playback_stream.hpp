#pragma once
// Sound-card output streams: float32 frames from a shared mono waveform, behind an audio gate
// the owner opens and closes (the transmitter, the data link) or from the first buffer on (alerts).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace wyr {

// Shared between the output callback and the thread that plays one waveform.
struct GatedPlayback {
    std::vector<float> samples;  // at the device's rate; never changed while playing
    std::atomic<std::uint64_t> position{0};
    std::atomic<bool> gate_open{false};
    // When sample 0 would leave the device, in steady-clock nanoseconds, as the device layer
    // reckoned it for the latest buffer played with the gate open (samples follow at the rate);
    // 0 while unknown. Written by the output stream.
    std::atomic<std::int64_t> sample_zero_out_ns{0};
};

// Fills `frames` interleaved frames of `channels` from `playback`: silence while the gate is
// closed (position kept), else the next samples into every channel and silence past the end.
// Reads the gate and position once and stores the position once per buffer.
void fill_gated(GatedPlayback& playback, std::span<float> out, std::size_t channels) noexcept;

class PlaybackStream {
public:
    // Opens and starts the output `device` (absent or empty: the default output) in its default
    // configuration, playing `playback`. Errors: "no audio output device",
    // "cannot open the output device: …", "cannot start the output device: …".
    static std::variant<std::unique_ptr<PlaybackStream>, std::string> open(
        const std::optional<std::string>& device, std::shared_ptr<GatedPlayback> playback);
    ~PlaybackStream();
    PlaybackStream(const PlaybackStream&) = delete;
    PlaybackStream& operator=(const PlaybackStream&) = delete;

    std::uint32_t sample_rate() const;
    // How long a sample takes from the callback to the device.
    std::chrono::milliseconds latency() const;
    // The stream's failure once PortAudio has stopped it; none while it runs.
    std::optional<std::string> failure();

private:
    struct Impl;
    explicit PlaybackStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace wyr
