/*
 * Runs an in-place power-of-two FFT and uses it to turn real samples into their complex analytic
 * signal. The samples are zero-padded, transformed, stripped of their negative frequencies and
 * transformed back. link_fft scales neither direction, so whoever goes forward and back must
 * divide by the transform length, which is the padded size and not the sample count.
 */
#include "wyr/link/fft.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "caller_fault.hpp"

namespace wyr::link {

std::size_t next_power_of_two(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

void link_fft(std::span<Complex> a, bool inverse) {
    const std::size_t n = a.size();
    detail::require(n != 0 && (n & (n - 1)) == 0, "fft length must be a power of two");
    // Reorders the input by bit-reversed index, counting j upward from its top bit: for n = 8, i =
    // 1, 2, 3, 4 give j = 4, 2, 6, 1. Without the i < j test each pair would be swapped twice and
    // end up unchanged.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // The butterflies in plain real arithmetic: std::complex's product checks for NaN on every
    // multiplication, which costs more than the multiplication itself. The results are the same.
    auto* data = reinterpret_cast<double*>(a.data());
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(len);
        const double wr_len = std::cos(angle);
        const double wi_len = std::sin(angle);
        const std::size_t half = len / 2;
        for (std::size_t start = 0; start < n; start += len) {
            double wr = 1.0, wi = 0.0;
            for (std::size_t j = 0; j < half; ++j) {
                double* u = data + 2 * (start + j);
                double* v = data + 2 * (start + j + half);
                const double vr = v[0] * wr - v[1] * wi;
                const double vi = v[0] * wi + v[1] * wr;
                v[0] = u[0] - vr;
                v[1] = u[1] - vi;
                u[0] += vr;
                u[1] += vi;
                // next_r is held back because the line for wi still needs the old wr.
                const double next_r = wr * wr_len - wi * wi_len;
                wi = wr * wi_len + wi * wr_len;
                wr = next_r;
            }
        }
    }
}

std::vector<Complex> analytic_signal(std::span<const double> samples) {
    const std::size_t n = samples.size();
    const std::size_t size = std::max<std::size_t>(next_power_of_two(n), 2);
    std::vector<Complex> buffer(size);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = Complex(samples[i], 0.0);
    link_fft(buffer, false);
    // For size 8, bins 1 to 3 double and 5 to 7 become zero. Bins 0 and 4 have no mirror partner,
    // so they stay as they are.
    for (std::size_t bin = 1; bin < size / 2; ++bin) buffer[bin] *= 2.0;
    for (std::size_t bin = size / 2 + 1; bin < size; ++bin) buffer[bin] = 0.0;
    link_fft(buffer, true);
    buffer.resize(n);
    const double scale = 1.0 / static_cast<double>(size);
    for (auto& value : buffer) value *= scale;
    return buffer;
}

}  // namespace wyr::link
