#pragma once
// A burst from the sender's side: three training symbols, the header four times at BPSK, then
// the payload's codewords, interleaved and repeated at the level's modulation.
#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "wyr/link/levels.hpp"
#include "wyr/link/messages.hpp"
#include "wyr/link/ofdm.hpp"

namespace wyr::link {

enum class BurstTxError { PayloadTooLong, BadLevel };

inline constexpr std::size_t kTrainingSamples = 960;
inline constexpr double kBurstRms = 0.2;

// Odd carriers +-sqrt(2), even ones 0: its time signal repeats after 128 samples.
CarrierVector burst_sync_symbol();
// Carriers 0-41 +-1, carrier 42 +1.
CarrierVector burst_reference_symbol();
// Sync, reference, reference, each as sent: what the receiver correlates against.
const std::array<double, kTrainingSamples>& burst_training_waveform();

// Carrier vectors with pilots, data carriers in order, and fill bits completing the last one.
std::vector<CarrierVector> map_burst_symbols(std::span<const std::uint8_t> bits, LinkModulation modulation,
                                             std::uint32_t first_pilot_symbol);

// Writes the payload length into the header on success.
std::variant<std::vector<float>, BurstTxError> modulate_burst(BurstHeader& header, std::span<const std::uint8_t> payload);

}  // namespace wyr::link
