#pragma once
// A sound-card input stream: float32 frames from PortAudio's callback, reduced to one channel
// and written into a preallocated ring, which one thread reads.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "audio_ring.hpp"
#include "sample_conversion.hpp"

namespace wyr {

class CaptureStream {
public:
    // Opens and starts the input `device` (absent or empty: the default input) in its default
    // configuration. The error texts are the receive engine's: "audio input device not found",
    // "audio device: …", "could not open audio input: …", "could not start audio input: …".
    static std::variant<std::unique_ptr<CaptureStream>, std::string> open(
        const std::optional<std::string>& device, ChannelChoice channel);
    ~CaptureStream();  // stops and closes the stream
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    std::uint32_t sample_rate() const;
    std::uint16_t channels() const;

    enum class Read { samples, timeout };
    // Waits until mono samples are there or `timeout` has passed; on samples, `out` holds them
    // (at most max_samples, at the device's rate), else it is empty. The reader looks every few
    // milliseconds: the callback does not signal it, so it can never be made to wait.
    Read read(std::vector<float>& out, std::chrono::milliseconds timeout, std::size_t max_samples = 4800);

    // Samples dropped because the reader fell behind.
    std::uint64_t overruns() const;
    // Buffers in which the device itself lost input before it reached us (PortAudio's
    // input-overflow flag), for the same log line.
    std::uint64_t device_overflows() const;
    // The stream's failure, once PortAudio has stopped it (PortAudio has no error callback, so
    // the stream's state is watched); none while it runs.
    std::optional<std::string> failure();

private:
    struct Impl;
    explicit CaptureStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace wyr
