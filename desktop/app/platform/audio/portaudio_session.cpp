/*
 * Wraps PortAudio streams so that opening, starting, aborting and closing all happen under one
 * process-wide mutex. open_started() returns either a stream that is already running or a failure
 * with nothing left open, and the destructor ends the stream. In between, the owner polls
 * failure() to learn that the stream has ended.
 */
#include "portaudio_session.hpp"

namespace wyr {

std::mutex& portaudio_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::string portaudio_error_text(PaError error) {
    std::string text = Pa_GetErrorText(error);
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0') {
            text += " (" + std::string(host->errorText) + ")";
        }
    }
    return text;
}

std::variant<std::unique_ptr<StartedStream>, StartedStream::Failure> StartedStream::open_started(
    const PaStreamParameters* input, const PaStreamParameters* output, double sample_rate,
    PaStreamCallback* callback, void* user_data) {
    std::lock_guard lock(portaudio_mutex());
    PaStream* stream = nullptr;
    PaError error = Pa_OpenStream(&stream, input, output, sample_rate, paFramesPerBufferUnspecified, paNoFlag,
                                  callback, user_data);
    if (error != paNoError) return Failure{false, portaudio_error_text(error)};
    error = Pa_StartStream(stream);
    if (error != paNoError) {
        // Take the text before closing: it may draw on PortAudio's last host error, which another
        // PortAudio call could replace.
        std::string text = portaudio_error_text(error);
        Pa_CloseStream(stream);
        return Failure{true, std::move(text)};
    }
    return std::unique_ptr<StartedStream>(new StartedStream(stream));
}

StartedStream::~StartedStream() {
    std::lock_guard lock(portaudio_mutex());
    // Aborting drops what is still buffered instead of waiting for the device to play it.
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
}

double StartedStream::output_latency() const {
    std::lock_guard lock(portaudio_mutex());
    const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
    return info != nullptr ? info->outputLatency : 0.0;
}

std::optional<std::string> StartedStream::failure() {
    if (failure_reported_) return std::nullopt;
    // The result is 1 while the stream runs, 0 once it has stopped and a negative error code when
    // the query fails. The last two both set the flag, so an owner that polls hears of one end
    // only once.
    const PaError active = Pa_IsStreamActive(stream_);
    if (active == 1) return std::nullopt;
    failure_reported_ = true;
    if (active < 0) return "the device failed: " + portaudio_error_text(active);
    return std::string("the device stopped the stream");
}

}  // namespace wyr
