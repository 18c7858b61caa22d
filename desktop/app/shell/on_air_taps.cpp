/*
 * Wraps the transmitter's sound card and event sink so that OnAir learns which output is in use
 * and when the signal is on. Calls and events are passed on to the wrapped object. WatchedTransmit
 * builds both wrappers and hands them to the transmit subsystem.
 */
#include "on_air_taps.hpp"

#include <utility>

#include "corrected_clock.hpp"
#include "transmit_subsystem.hpp"

namespace wyr {
namespace {

// Ties the in-use mark to the stream's lifetime: whoever destroys the stream also ends the mark.
class MarkedStream final : public transmit::TxOutputStream {
public:
    MarkedStream(std::unique_ptr<transmit::TxOutputStream> stream, OnAir& on_air, std::string device)
        : use_(on_air, std::move(device)), stream_(std::move(stream)) {}
    std::optional<std::string> failure() override { return stream_->failure(); }
    std::chrono::milliseconds latency() const override { return stream_->latency(); }

private:
    // Declared first, so the device is marked free only once its stream has stopped.
    OnAir::OutputUse use_;
    std::unique_ptr<transmit::TxOutputStream> stream_;
};

}  // namespace

OnAirTxAudio::OnAirTxAudio(transmit::TxAudio& card, std::shared_ptr<OnAir> on_air)
    : card_(card), on_air_(std::move(on_air)) {}

Result<transmit::TxDeviceInfo> OnAirTxAudio::find_output(const std::optional<std::string>& name) {
    return card_.find_output(name);
}

// The device is marked after the card's start has returned, and under the name in device.
Result<std::unique_ptr<transmit::TxOutputStream>> OnAirTxAudio::start(const transmit::TxDeviceInfo& device,
                                                                      std::shared_ptr<GatedPlayback> playback) {
    WYR_TRY(auto stream, card_.start(device, std::move(playback)));
    return std::unique_ptr<transmit::TxOutputStream>(
        std::make_unique<MarkedStream>(std::move(stream), *on_air_, device.name));
}

TxStateTap::TxStateTap(EventSink& windows, std::shared_ptr<OnAir> on_air)
    : windows_(windows), on_air_(std::move(on_air)) {}

void TxStateTap::emit(const std::string& event, const nlohmann::json& payload) {
    // Other states, such as those before "tx", leave OnAir unchanged. OnAir is updated before the
    // event goes on, so a window's reaction already finds the new state.
    if (event == "tx-state" && payload.is_object()) {
        const auto state = payload.value("state", std::string());
        if (state == "tx") on_air_->signal_on(corrected_now_ms());
        if (state == "done" || state == "halted" || state == "error") on_air_->signal_off(corrected_now_ms());
    }
    windows_.emit(event, payload);
}

// transmit_ is given references to events_ and audio_, so it must stay declared after them: it is
// then built last and destroyed first.
WatchedTransmit::WatchedTransmit(EventSink& events, const std::shared_ptr<OnAir>& on_air)
    : audio_(transmit::sound_card_audio(), on_air),
      events_(events, on_air),
      transmit_(events_, audio_, transmit::cat_log(), nullptr, desktop_file_manager()) {}

}  // namespace wyr
