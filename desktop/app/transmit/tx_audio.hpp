#pragma once
// Where a transmission's sound goes: a sound card's output stream behind the audio gate, or a
// test's stand-in for one.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "playback_stream.hpp"
#include "tx_waveform.hpp"
#include "wyr/result.hpp"

namespace wyr::transmit {

// A started output stream; it stops when destroyed.
class TxOutputStream {
public:
    virtual ~TxOutputStream() = default;
    // The stream's failure, once, after it stopped by itself.
    virtual std::optional<std::string> failure() = 0;
    // How long the sound takes from the gate to the device's output.
    virtual std::chrono::milliseconds latency() const { return std::chrono::milliseconds(0); }
};

class TxAudio {
public:
    virtual ~TxAudio() = default;
    // The output whose name equals `name` exactly, or the default output when it is none.
    // Fails with "output device '{name}' not found", "no audio output device" or the layer's text.
    virtual Result<TxDeviceInfo> find_output(const std::optional<std::string>& name) = 0;
    // Opens and starts `device` playing `playback`: silence while its gate is closed.
    virtual Result<std::unique_ptr<TxOutputStream>> start(const TxDeviceInfo& device,
                                                          std::shared_ptr<GatedPlayback> playback) = 0;
};

// The machine's sound cards through the platform's audio layer.
TxAudio& sound_card_audio();

}  // namespace wyr::transmit
