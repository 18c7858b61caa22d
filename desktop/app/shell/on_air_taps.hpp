#pragma once
// How the receive side learns of our own transmissions without the transmitter knowing: its
// sound card is watched for the output streams it runs, and its "tx-state" reports for when
// the signal is on the air. Both only pass on what goes through them.
#include <memory>

#include "command_handler.hpp"
#include "on_air.hpp"
#include "subsystem.hpp"
#include "transmit_subsystem.hpp"
#include "tx_audio.hpp"

namespace wyr {

// The transmitter's sound card, marking each output in use while its stream runs.
class OnAirTxAudio final : public transmit::TxAudio {
public:
    OnAirTxAudio(transmit::TxAudio& card, std::shared_ptr<OnAir> on_air);
    Result<transmit::TxDeviceInfo> find_output(const std::optional<std::string>& name) override;
    Result<std::unique_ptr<transmit::TxOutputStream>> start(const transmit::TxDeviceInfo& device,
                                                            std::shared_ptr<GatedPlayback> playback) override;

private:
    transmit::TxAudio& card_;
    const std::shared_ptr<OnAir> on_air_;
};

// The transmitter's events on their way to the windows: "tx" puts the signal on the air at the
// corrected time of the report, "done", "halted" and "error" take it off.
class TxStateTap final : public EventSink {
public:
    TxStateTap(EventSink& windows, std::shared_ptr<OnAir> on_air);
    void emit(const std::string& event, const nlohmann::json& payload) override;

private:
    EventSink& windows_;
    const std::shared_ptr<OnAir> on_air_;
};

// The transmit subsystem on the machine's sound cards, the CAT log and the desktop's files, with
// the two taps above around it, all owned together.
class WatchedTransmit final : public Subsystem {
public:
    WatchedTransmit(EventSink& events, const std::shared_ptr<OnAir>& on_air);

    std::string_view name() const override { return transmit_.name(); }
    CommandList commands() override { return transmit_.commands(); }
    void start() override { transmit_.start(); }
    std::vector<ShutdownStep> shutdown_steps() override { return transmit_.shutdown_steps(); }
    bool transmitting() const override { return transmit_.transmitting(); }
    transmit::Cat& cat() { return transmit_.cat(); }
    transmit::Tx& tx() { return transmit_.tx(); }

private:
    OnAirTxAudio audio_;
    TxStateTap events_;
    transmit::TransmitSubsystem transmit_;
};

}  // namespace wyr
