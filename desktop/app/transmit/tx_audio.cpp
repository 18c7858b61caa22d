/*
 * Puts the program's playback streams behind the transmitter's audio interface. A lookup yields a
 * device's name, rate and channel count; starting opens the device by that name and returns a
 * stream object that owns the playback.
 */
#include "tx_audio.hpp"

#include <variant>

#include "audio_devices.hpp"

namespace wyr::transmit {

namespace {

class SoundCardStream final : public TxOutputStream {
public:
    explicit SoundCardStream(std::unique_ptr<PlaybackStream> stream) : stream_(std::move(stream)) {}
    std::optional<std::string> failure() override { return stream_->failure(); }
    std::chrono::milliseconds latency() const override { return stream_->latency(); }

private:
    std::unique_ptr<PlaybackStream> stream_;
};

class SoundCardAudio final : public TxAudio {
public:
    Result<TxDeviceInfo> find_output(const std::optional<std::string>& name) override {
        // Each lookup makes sure PortAudio is up first, and its failure is returned unchanged.
        if (auto started = ensure_portaudio(); !started.ok()) return started.error();
        const std::optional<AudioDeviceInfo> device = find_output_device(name);
        if (!device) {
            if (name)
                return Result<TxDeviceInfo>::failure(ErrorCode::not_found,
                                                     "output device '" + *name + "' not found");
            return Result<TxDeviceInfo>::failure(ErrorCode::not_found, "no audio output device");
        }
        return TxDeviceInfo{device->name, device->sample_rate, device->channels};
    }

    Result<std::unique_ptr<TxOutputStream>> start(const TxDeviceInfo& device,
                                                  std::shared_ptr<GatedPlayback> playback) override {
        // The result holds either an error text or the open stream; the text becomes an io
        // failure.
        auto opened = PlaybackStream::open(device.name, std::move(playback));
        if (auto* error = std::get_if<std::string>(&opened))
            return Result<std::unique_ptr<TxOutputStream>>::failure(ErrorCode::io, *error);
        // The stream moves out of the variant into the wrapper, so destroying the wrapper destroys
        // the playback stream.
        return std::unique_ptr<TxOutputStream>(
            std::make_unique<SoundCardStream>(std::move(std::get<std::unique_ptr<PlaybackStream>>(opened))));
    }
};

}  // namespace

// Created on the first call and shared by all callers; the reference stays valid until static
// objects are destroyed at exit.
TxAudio& sound_card_audio() {
    static SoundCardAudio audio;
    return audio;
}

}  // namespace wyr::transmit
