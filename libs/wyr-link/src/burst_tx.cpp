/*
 * Turns a burst header and payload into float audio samples at a fixed RMS level. The waveform
 * starts with constant training, then carries the LDPC-coded header four times in BPSK, then the
 * payload as CRC-protected codewords, interleaved and repeated as the level demands. Coded bits
 * become carrier vectors in map_burst_symbols, and append_symbol turns these into time samples.
 * Pilot numbering runs on through header and payload, so the symbol offsets passed by
 * modulate_burst must match the layout.
 */
#include "wyr/link/burst_tx.hpp"

#include <algorithm>
#include <cmath>

#include "wyr/link/air_format.hpp"
#include "wyr/link/bits.hpp"
#include "wyr/link/rng.hpp"

namespace wyr::link {
namespace {

// These are 1/sqrt(2) and 1/sqrt(10), which give the constellations unit mean energy. A 16-QAM
// axis has levels 1 and 3 times kR10, so its mean energy is (0.1 + 0.9) / 2 = 0.5, and two axes
// make 1.
constexpr double kR2 = 0.7071067811865476;
constexpr double kR10 = 0.31622776601683794;

// Gray-labelled levels of one 16-QAM axis: sign bit, then inner-level bit.
double qam16_axis(std::uint8_t sign, std::uint8_t inner) {
    const double magnitude = inner ? kR10 : 3.0 * kR10;
    return sign ? -magnitude : magnitude;
}

// Reads one, two or four bits from b depending on the modulation, so the caller must have that
// many left. A zero sign bit gives the positive side.
Complex map_point(const std::uint8_t* b, LinkModulation modulation) {
    switch (modulation) {
        case LinkModulation::Bpsk: return {b[0] ? -1.0 : 1.0, 0.0};
        case LinkModulation::Qpsk: return {b[0] ? -kR2 : kR2, b[1] ? -kR2 : kR2};
        case LinkModulation::Qam16: return {qam16_axis(b[0], b[1]), qam16_axis(b[2], b[3])};
    }
    return {};
}

void append_symbol(std::vector<double>& out, const CarrierVector& carriers) {
    const auto symbol = ofdm_symbol(carriers);
    out.insert(out.end(), symbol.begin(), symbol.end());
}

// C codewords of B bytes plus their CRC, each LDPC-coded, back to back.
std::vector<std::uint8_t> encode_payload(LinkLevel level, std::span<const std::uint8_t> payload) {
    const std::size_t chunk = level.codeword_bytes();
    const LinkLdpcCode& code = level.code();
    std::vector<std::uint8_t> coded;
    for (std::size_t at = 0; at < payload.size(); at += chunk) {
        // The last chunk is padded with zeros and the CRC covers the padding too. With 10-byte
        // chunks, 25 bytes make three codewords, the last holding 5 data bytes and 5 zeros;
        // payload_len in the header keeps the true length.
        std::vector<std::uint8_t> bytes(chunk, 0);
        std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(at), std::min(chunk, payload.size() - at), bytes.begin());
        const std::uint16_t crc = crc16(bytes);
        bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
        bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        const auto word = link_ldpc_encode(code, bytes_to_bits(bytes));
        coded.insert(coded.end(), word.begin(), word.end());
    }
    return coded;
}

}  // namespace

CarrierVector burst_sync_symbol() {
    CarrierVector carriers{};
    LinkSplitMix generator(kSeedSync);
    for (std::size_t w = 1; w < kLinkCarriers; w += 2) {
        // Only odd carriers are used, so the amplitude sqrt(2) doubles their energy and keeps the
        // symbol's total close to that of one with all carriers at 1.
        carriers[w] = link_random_bit(generator) ? -std::sqrt(2.0) : std::sqrt(2.0);
    }
    return carriers;
}

CarrierVector burst_reference_symbol() {
    CarrierVector carriers{};
    LinkSplitMix generator(kSeedReference);
    for (std::size_t w = 0; w + 1 < kLinkCarriers; ++w) carriers[w] = link_random_bit(generator) ? -1.0 : 1.0;
    carriers[kLinkCarriers - 1] = 1.0;
    return carriers;
}

const std::array<double, kTrainingSamples>& burst_training_waveform() {
    // Built once, on the first call, and kept for the life of the program, so callers may hold the
    // reference.
    static const std::array<double, kTrainingSamples> waveform = [] {
        std::vector<double> samples;
        append_symbol(samples, burst_sync_symbol());
        const CarrierVector reference = burst_reference_symbol();
        append_symbol(samples, reference);
        append_symbol(samples, reference);
        std::array<double, kTrainingSamples> out{};
        std::copy(samples.begin(), samples.end(), out.begin());
        return out;
    }();
    return waveform;
}

std::vector<CarrierVector> map_burst_symbols(std::span<const std::uint8_t> bits, LinkModulation modulation,
                                             std::uint32_t first_pilot_symbol) {
    const std::size_t g = bits_per_carrier(modulation);
    const std::size_t per_symbol = kDataCarriers.size() * g;
    // Rounds up to whole symbols: with 96 bits per symbol, 200 bits need 3 symbols and 88 fill
    // bits. Empty input gives no symbols.
    const std::size_t symbols = (bits.size() + per_symbol - 1) / per_symbol;
    std::vector<std::uint8_t> stream(bits.begin(), bits.end());
    // The fill generator restarts from the same seed on each call, so equal input gives equal
    // symbols.
    LinkSplitMix fill(kSeedFill);
    while (stream.size() < symbols * per_symbol) stream.push_back(link_random_bit(fill));

    std::vector<CarrierVector> out(symbols);
    std::size_t at = 0;
    for (std::size_t s = 0; s < symbols; ++s) {
        CarrierVector& carriers = out[s];
        carriers.fill(Complex{});
        const auto pilot_symbol = static_cast<std::uint32_t>(first_pilot_symbol + s);
        for (const unsigned w : kPilotCarriers) carriers[w] = link_pilot_value(pilot_symbol, w);
        for (const unsigned d : kDataCarriers) {
            carriers[d] = map_point(stream.data() + at, modulation);
            at += g;
        }
    }
    return out;
}

// The caller's header is written only on success, when it receives the real payload length. The
// size and level checks come first because the length is narrowed to 16 bits and the level indexes
// a table.
std::variant<std::vector<float>, BurstTxError> modulate_burst(BurstHeader& header, std::span<const std::uint8_t> payload) {
    if (payload.size() > kMaxPayloadBytes) return BurstTxError::PayloadTooLong;
    if (header.level >= kLinkLevels.size()) return BurstTxError::BadLevel;
    BurstHeader sent = header;
    sent.payload_len = static_cast<std::uint16_t>(payload.size());
    const LinkLevel level = kLinkLevels[sent.level];

    std::vector<double> samples;
    samples.reserve(burst_samples(sent.level, payload.size()));
    const auto& training = burst_training_waveform();
    samples.assign(training.begin(), training.end());

    const auto header_word = link_ldpc_encode(hdr_code(), encode_burst_header(sent));
    // The pilot offset advances by 8 per copy, so a coded header has to fill exactly 8 BPSK
    // symbols.
    for (std::uint32_t copy = 0; copy < 4; ++copy) {
        for (const auto& symbol : map_burst_symbols(header_word, LinkModulation::Bpsk, copy * 8)) append_symbol(samples, symbol);
    }
    if (!payload.empty()) {
        const auto interleaved = link_interleave(encode_payload(level, payload));
        std::vector<std::uint8_t> repeated;
        repeated.reserve(interleaved.size() * level.repeats());
        for (unsigned r = 0; r < level.repeats(); ++r) repeated.insert(repeated.end(), interleaved.begin(), interleaved.end());
        // Payload pilots start at 32, after the 4 * 8 header symbols.
        for (const auto& symbol : map_burst_symbols(repeated, level.modulation(), 32)) append_symbol(samples, symbol);
    }

    double energy = 0.0;
    for (const double s : samples) energy += s * s;
    // The RMS is taken over the whole burst, training included, so one factor scales everything
    // and relative levels stay as they were. The floor of 1e-12 prevents a division by zero.
    const double scale = kBurstRms / std::max(std::sqrt(energy / static_cast<double>(samples.size())), 1e-12);
    std::vector<float> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i] * scale);
    header = sent;
    return out;
}

}  // namespace wyr::link
