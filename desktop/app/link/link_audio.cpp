/*
 * Fits the program's `CaptureStream` and the transmitter's sound card output to the interfaces a
 * link works with. `open_input` opens a stream and wraps it in a `CapturedInput`, which owns it
 * and forwards each call, so destroying the input destroys the stream.
 */
#include "link_audio.hpp"

#include "capture_stream.hpp"

namespace wyr::link_app {
namespace {

class CapturedInput final : public LinkInput {
public:
    explicit CapturedInput(std::unique_ptr<CaptureStream> stream) : stream_(std::move(stream)) {}
    std::uint32_t sample_rate() const override { return stream_->sample_rate(); }
    void read(std::vector<float>& out, std::chrono::milliseconds timeout) override {
        stream_->read(out, timeout);
    }
    std::optional<std::string> failure() override { return stream_->failure(); }
    std::uint64_t dropped() const override { return stream_->overruns(); }

private:
    std::unique_ptr<CaptureStream> stream_;
};

class SoundCards final : public LinkAudio {
public:
    std::variant<std::unique_ptr<LinkInput>, std::string> open_input(const std::optional<std::string>& device,
                                                                     ChannelChoice channel) override {
        auto opened = CaptureStream::open(device, channel);
        // The failure text is looked for first and passed on unchanged; past this line the variant
        // must hold a stream, so `std::get` cannot throw.
        if (auto* failure = std::get_if<std::string>(&opened)) return std::move(*failure);
        return std::make_unique<CapturedInput>(std::move(std::get<std::unique_ptr<CaptureStream>>(opened)));
    }
    transmit::TxAudio& output() override { return transmit::sound_card_audio(); }
};

}  // namespace

LinkAudio& sound_card_link_audio() {
    // Built at the first call and kept until the program ends, so the reference may be stored, as
    // the default of `LinkSetup::audio` does with its address.
    static SoundCards cards;
    return cards;
}

}  // namespace wyr::link_app
