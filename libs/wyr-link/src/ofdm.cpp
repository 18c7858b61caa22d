/*
 * Turns a vector of carrier values into one real-valued OFDM symbol and recovers carriers from
 * received samples. On the sending side ofdm_symbol runs the inverse transform, then peak
 * limiting, then the cyclic prefix; the prefix must come last because it copies the final body.
 * The receiving functions expect a window of at least one FFT length and use only its first
 * kLinkFftSize samples.
 */
#include "wyr/link/ofdm.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "caller_fault.hpp"

namespace wyr::link {

std::array<double, kLinkFftSize> ofdm_modulate(const CarrierVector& carriers) {
    std::array<Complex, kLinkFftSize> bins{};
    for (std::size_t k = 0; k < kLinkCarriers; ++k) {
        bins[kLinkFirstBin + k] = carriers[k];
        // The mirrored conjugate makes the spectrum Hermitian, so the inverse transform is real
        // and taking only the real part below loses nothing.
        bins[kLinkFftSize - (kLinkFirstBin + k)] = std::conj(carriers[k]);
    }
    link_fft(bins, true);
    std::array<double, kLinkFftSize> out{};
    for (std::size_t t = 0; t < kLinkFftSize; ++t) out[t] = bins[t].real();
    return out;
}

void clip_papr(std::span<double, kLinkFftSize> samples, double factor) {
    std::array<Complex, kLinkFftSize> bins{};
    // Clipping spreads energy outside the carrier band, and filtering that out lets peaks grow
    // again, so the pair is run twice.
    for (int pass = 0; pass < 2; ++pass) {
        double energy = 0.0;
        for (const double s : samples) energy += s * s;
        // The limit is the RMS value times the factor. The tiny floor keeps it above zero for a
        // silent symbol.
        const double threshold = std::max(std::sqrt(energy / kLinkFftSize), 1e-12) * factor;
        for (std::size_t t = 0; t < kLinkFftSize; ++t) bins[t] = Complex(std::clamp(samples[t], -threshold, threshold), 0.0);
        link_fft(bins, false);
        for (std::size_t l = 0; l < kLinkFftSize; ++l) {
            // Folds the upper half of the spectrum onto the lower, so a bin and its mirror are
            // kept or cleared together and the signal stays real.
            const std::size_t m = l <= kLinkFftSize / 2 ? l : kLinkFftSize - l;
            if (m < kLinkFirstBin || m > kLinkFirstBin + kLinkCarriers - 1) bins[l] = 0.0;
        }
        link_fft(bins, true);
        // Dividing by the FFT size undoes the gain of the forward and inverse pair, so the second
        // pass works at the same scale.
        for (std::size_t t = 0; t < kLinkFftSize; ++t) samples[t] = bins[t].real() * (1.0 / kLinkFftSize);
    }
}

std::array<double, kLinkSymbolSamples> add_cyclic_prefix(std::span<const double, kLinkFftSize> body) {
    std::array<double, kLinkSymbolSamples> out{};
    std::copy(body.end() - kLinkCpSamples, body.end(), out.begin());
    std::copy(body.begin(), body.end(), out.begin() + kLinkCpSamples);
    return out;
}

CarrierVector ofdm_demodulate(std::span<const Complex> samples) {
    detail::require(samples.size() >= kLinkFftSize, "symbol length");
    std::array<Complex, kLinkFftSize> bins{};
    std::copy_n(samples.begin(), kLinkFftSize, bins.begin());
    link_fft(bins, false);
    CarrierVector out{};
    std::copy_n(bins.begin() + kLinkFirstBin, kLinkCarriers, out.begin());
    return out;
}

CarrierVector ofdm_demodulate_centred(std::span<const Complex> samples) {
    CarrierVector out = ofdm_demodulate(samples);
    for (std::size_t k = 0; k < kLinkCarriers; ++k) {
        // Undoes the phase slope of a window that starts 32 samples early, inside the prefix: such
        // a shift turns bin b by -2*pi*32*b/N, and this turns it back.
        const double phase = 2.0 * std::numbers::pi * 32.0 * static_cast<double>(kLinkFirstBin + k) / kLinkFftSize;
        out[k] *= Complex(std::cos(phase), std::sin(phase));
    }
    return out;
}

std::array<double, kLinkSymbolSamples> ofdm_symbol(const CarrierVector& carriers) {
    auto body = ofdm_modulate(carriers);
    clip_papr(body, kClipFactor);
    return add_cyclic_prefix(body);
}

}  // namespace wyr::link
