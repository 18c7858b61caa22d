#pragma once
// What the audio streams and the device list share of PortAudio: the lock around its
// non-thread-safe calls, its error texts, and one started stream that stops and closes itself.
// Internal to the platform's audio layer.
#include <portaudio.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace wyr {

// PortAudio's device tables are not safe to use from two threads: initialising, listing,
// opening, starting and closing streams all take this lock. Stream callbacks never do.
std::mutex& portaudio_mutex();

// PortAudio's text for `error`, with the host's own text when PortAudio only says the host failed.
std::string portaudio_error_text(PaError error);

// A PortAudio stream that runs from open_started() until it is destroyed. PortAudio has no
// error callback: a stream that stops while its callback still asks to continue has failed.
class StartedStream {
public:
    struct Failure {
        bool at_start = false;  // opened, but could not be started
        std::string text;
    };
    static std::variant<std::unique_ptr<StartedStream>, Failure> open_started(
        const PaStreamParameters* input, const PaStreamParameters* output, double sample_rate,
        PaStreamCallback* callback, void* user_data);
    ~StartedStream();  // aborts and closes; the callback is not called afterwards
    StartedStream(const StartedStream&) = delete;
    StartedStream& operator=(const StartedStream&) = delete;

    // The failure's text the first time the stream is found stopped; none while it runs and
    // on every later call.
    std::optional<std::string> failure();
    // How long a sample handed to the output callback takes to reach the device, in seconds.
    double output_latency() const;

private:
    explicit StartedStream(PaStream* stream) : stream_(stream) {}
    PaStream* stream_;
    bool failure_reported_ = false;
};

}  // namespace wyr
