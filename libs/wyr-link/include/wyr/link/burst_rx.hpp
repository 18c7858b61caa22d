#pragma once
// The receiving side of a burst: where bursts start in a block of 12 kHz audio, and one burst's
// timing, carrier offset, channel, SNR, header and payload codewords.
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "wyr/link/levels.hpp"
#include "wyr/link/messages.hpp"
#include "wyr/link/ofdm.hpp"

namespace wyr::link {

struct BurstSearchHint {
    std::int64_t start = 0;       // expected first sample of the training, within the block
    std::int64_t half_width = 0;  // of the fine timing search
};

struct BurstRx {
    std::vector<std::uint8_t> payload;  // header.payload_len bytes; a failed codeword's are zeros
    std::vector<bool> codeword_ok;      // per codeword: converged and its CRC matched
    BurstHeader header;
    double snr_db = 0.0;     // on the training, in 2500 Hz
    double offset_hz = 0.0;  // positive: received higher than sent
    std::size_t start = 0;   // first sample of the first training symbol
};

enum class BurstRxError { Truncated, NoSync, NoHeader };

inline constexpr std::size_t kMinBurstBlock = 11456;

// Up to `max` training starts, strongest first, no two within 640 samples.
std::vector<std::size_t> find_bursts(std::span<const float> samples, std::size_t max);

std::variant<BurstRx, BurstRxError> receive_burst(std::span<const float> samples, BurstSearchHint hint);
// As receive_burst up to the header, the payload left unread (empty): how long a burst still
// arriving will be.
std::variant<BurstRx, BurstRxError> receive_burst_header(std::span<const float> samples, BurstSearchHint hint);

struct BurstSync {
    double metric = -1.0;  // squared normalised correlation, 0 to 1
    std::size_t start = 0;
    double offset_hz = 0.0;  // a multiple of 5 Hz
};
// Coarse timing and frequency of the training in an analytic block, starts lo..hi (hi at most
// size - 960): offsets -55..+55 Hz in 5 Hz steps; the earliest offset, then the earliest start,
// wins a tie.
BurstSync burst_coarse_sync(std::span<const Complex> analytic, std::size_t lo, std::size_t hi);

// The soft values (positive favouring 0) of one equalised data carrier with noise variance v.
void link_soft_demap(double re, double im, double v, LinkModulation modulation, std::vector<float>& out);
// Per carrier, the mean of the two received reference symbols over the known one.
CarrierVector channel_from_training(const CarrierVector& y2, const CarrierVector& y3, const CarrierVector& reference);
// Keeps the given delay taps of N values spaced `spacing` carriers apart, evaluated on all 43.
CarrierVector dft_tap_interpolate(std::span<const Complex> values, double spacing, std::span<const int> taps);
// Mean magnitude to 4, clamped to +-24.
void normalize_llrs(std::span<float> values);
double carrier_diff_energy(const CarrierVector& a, const CarrierVector& b);

}  // namespace wyr::link
