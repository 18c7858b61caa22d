#pragma once
// The data link's own radix-2 FFT, unscaled both ways, and the analytic signal built on it.
#include <complex>
#include <span>
#include <vector>

namespace wyr::link {

using Complex = std::complex<double>;

// In place. The length must be a power of two ("fft length must be a power of two").
void link_fft(std::span<Complex> data, bool inverse);

// The smallest power of two not below n (1 for n = 0).
std::size_t next_power_of_two(std::size_t n);

// The analytic signal of real samples: the negative frequencies removed, the positive doubled.
std::vector<Complex> analytic_signal(std::span<const double> samples);

}  // namespace wyr::link
