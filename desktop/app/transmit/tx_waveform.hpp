#pragma once
// The audio of one transmission at the output device's rate: the FT8/FT4 waveform of a message
// or a plain tune carrier, each after 0.5 s of lead-in silence.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tx_request.hpp"
#include "tx_slot_plan.hpp"
#include "wyr/result.hpp"

namespace wyr::transmit {

// level in percent, clamped to 0..100, times 0.98.
float tx_amplitude(double level);

// trunc(0.5 x rate) samples of silence, then the carrier for tune_s clamped to 0.5..10 s, rising
// and falling over 20 ms.
std::vector<float> tune_carrier(double freq_hz, float amplitude, double tune_s, std::uint32_t rate);

// The request's audio: the tune carrier, or the message packed, encoded and synthesised into one
// slot's worth of samples with the signal 0.5 s in. Fails with the packer's text.
Result<std::vector<float>> tx_waveform(const TxRequest& request, std::uint32_t rate);

// Where the request's signal ends in the samples tx_waveform made of it (`size` of them): past
// it is silence the radio need not be keyed for.
std::size_t tx_signal_end(const TxRequest& request, std::uint32_t rate, std::size_t size);

// The largest absolute sample value.
float peak_of(std::span<const float> samples);

// The device as the plan line names it.
struct TxDeviceInfo {
    std::string name;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

// The program log's "plan: …" line of one transmission.
std::string plan_log_line(const TxRequest& request, float peak, const TxDeviceInfo& device,
                          const TxSlotPlan& plan);

}  // namespace wyr::transmit
