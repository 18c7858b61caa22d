/*
 * Checks the Fourier transform against a direct sum, then the analytic signal and the OFDM symbol
 * steps built on it. The inputs are tones with a known result or seeded random values, so each run
 * sees the same numbers. The tests rest on one convention: neither direction of the transform
 * scales its result, and the factors 256, 512 and 4096 below follow from that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "wyr/link/fft.hpp"
#include "wyr/link/ofdm.hpp"

using namespace wyr::link;

namespace {

// Sums the definition directly, with a negative exponent forwards and a positive one for the
// inverse, and without scaling either.
std::vector<Complex> naive_dft(const std::vector<Complex>& x, bool inverse) {
    const std::size_t n = x.size();
    std::vector<Complex> out(n);
    const double sign = inverse ? 1.0 : -1.0;
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t t = 0; t < n; ++t) {
            // Reducing k * t modulo n leaves the angle unchanged but keeps it within one turn,
            // which preserves precision. For n = 256 and k = t = 255, 65025 becomes 1.
            out[k] += x[t] * std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(k * t % n) / n);
        }
    }
    return out;
}

// The same seed gives the same values again, which lets a test rebuild an earlier input instead of
// keeping a copy.
std::vector<Complex> random_complex(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss;
    std::vector<Complex> x(n);
    for (auto& v : x) v = {gauss(rng), gauss(rng)};
    return x;
}

CarrierVector random_carriers(unsigned seed) {
    const auto values = random_complex(kLinkCarriers, seed);
    CarrierVector c{};
    std::copy(values.begin(), values.end(), c.begin());
    return c;
}

// The first argument sets the length, so the second must be at least as long.
double max_error(std::span<const Complex> a, std::span<const Complex> b) {
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

}  // namespace

TEST(LinkFft, AgreesWithANaiveDftBothWays) {
    for (const std::size_t n : {1u, 2u, 4u, 8u, 64u, 256u}) {
        for (const bool inverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << (inverse ? " inverse" : " forward"));
            const auto x = random_complex(n, static_cast<unsigned>(n));
            // The transform works in place, so the input is kept for the direct sum.
            auto y = x;
            link_fft(y, inverse);
            // Rounding errors add up over the sum, so the tolerance grows with the length.
            EXPECT_LT(max_error(y, naive_dft(x, inverse)), 1e-9 * static_cast<double>(n));
        }
    }
}

TEST(LinkFft, ForwardThenInverseGivesTheInputTimesTheLength) {
    const auto x = random_complex(4096, 1);
    auto y = x;
    link_fft(y, false);
    link_fft(y, true);
    // Two unscaled transforms multiply the input by its length, here 4096.
    for (auto& v : y) v /= 4096.0;
    EXPECT_LT(max_error(y, x), 1e-12);
}

TEST(LinkFftDeathTest, ALengthNotAPowerOfTwoIsTheCallersFault) {
    // The empty vector counts as well: zero is not a power of two.
    std::vector<Complex> six(6), none;
    EXPECT_DEATH(link_fft(six, false), "fft length must be a power of two");
    EXPECT_DEATH(link_fft(none, true), "fft length must be a power of two");
}

TEST(LinkAnalyticSignal, KeepsTheRealPartAndAddsTheQuadrature) {
    std::vector<double> tone(1000);
    for (std::size_t t = 0; t < tone.size(); ++t) tone[t] = std::cos(2.0 * std::numbers::pi * 64.0 * t / 1024.0);
    // A tone on a bin of the 1024-point transform the odd length is padded to.
    std::vector<double> padded(1024);
    // The period is 1024 / 64 = 16 samples, so the tone fits the transform exactly and its
    // quadrature is a pure sine.
    for (std::size_t t = 0; t < padded.size(); ++t) padded[t] = std::cos(2.0 * std::numbers::pi * 64.0 * t / 1024.0);
    const auto z = analytic_signal(padded);
    ASSERT_EQ(z.size(), 1024u);
    for (std::size_t t = 0; t < z.size(); ++t) {
        ASSERT_NEAR(z[t].real(), padded[t], 1e-12);
        ASSERT_NEAR(z[t].imag(), std::sin(2.0 * std::numbers::pi * 64.0 * t / 1024.0), 1e-12);
    }
    // For 1000 samples only the length is checked: the result is cut back to that of the input,
    // but the padding breaks the tone off and the values are no longer exact.
    EXPECT_EQ(analytic_signal(tone).size(), 1000u);
    EXPECT_TRUE(analytic_signal({}).empty());
}

TEST(LinkOfdm, OneCarrierIsACosineInItsBin) {
    for (const std::size_t k : {0u, 20u, 42u}) {
        CarrierVector c{};
        c[k] = 1.0;
        const auto samples = ofdm_modulate(c);
        for (std::size_t t = 0; t < kLinkFftSize; ++t) {
            // Carrier k lies in bin 13 + k, so the three cases use bins 13, 33 and 55. The factor
            // 2 comes from the mirrored bin, which makes the samples real.
            ASSERT_NEAR(samples[t], 2.0 * std::cos(2.0 * std::numbers::pi * (13.0 + k) * t / 256.0), 1e-12) << k << " " << t;
        }
    }
}

TEST(LinkOfdm, DemodulatingTheAnalyticSymbolGives512TimesTheCarriers) {
    const CarrierVector c = random_carriers(5);
    const auto body = ofdm_modulate(c);
    const auto z = analytic_signal(body);
    const auto back = ofdm_demodulate(z);
    // A carrier of 1 is a cosine of amplitude 2. Its analytic signal turns with the same
    // amplitude, and summing that over 256 samples gives 512.
    for (std::size_t k = 0; k < kLinkCarriers; ++k) EXPECT_LT(std::abs(back[k] - 512.0 * c[k]), 1e-9) << k;

    // A window 32 samples into the prefix (32 before the body) still gives the carriers. The
    // body repeated four times is periodic, so its analytic signal has no edges.
    std::vector<double> repeated;
    for (int i = 0; i < 4; ++i) repeated.insert(repeated.end(), body.begin(), body.end());
    const auto zs = analytic_signal(repeated);
    // The third copy starts at 512 and the window 32 samples earlier. That shift turns each
    // carrier by its own angle, 13 * 32 / 256 = 1.625 turns for bin 13, which the centred version
    // has to undo.
    const auto centred = ofdm_demodulate_centred(std::span(zs).subspan(512 - 32, 256));
    for (std::size_t k = 0; k < kLinkCarriers; ++k) EXPECT_LT(std::abs(centred[k] - 512.0 * c[k]), 1e-9) << k;
}

TEST(LinkOfdm, ClippingLeavesAQuietInBandSignalAloneAndLimitsPeaks) {
    std::array<double, kLinkFftSize> gentle{};
    // The peak of a pure tone is about 1.41 times its RMS, low enough for the clipping to leave it
    // alone. Bin 30 is in band, so the filter passes it too.
    for (std::size_t t = 0; t < kLinkFftSize; ++t) gentle[t] = std::cos(2.0 * std::numbers::pi * 30.0 * t / 256.0);
    auto clipped = gentle;
    clip_papr(clipped, kClipFactor);
    for (std::size_t t = 0; t < kLinkFftSize; ++t) ASSERT_NEAR(clipped[t], gentle[t], 1e-12);

    auto body = ofdm_modulate(random_carriers(8));
    auto rms = [](const auto& s) {
        double e = 0;
        for (double v : s) e += v * v;
        return std::sqrt(e / s.size());
    };
    double peak_before = 0.0;
    for (double v : body) peak_before = std::max(peak_before, std::fabs(v));
    clip_papr(body, kClipFactor);
    double peak_after = 0.0;
    for (double v : body) peak_after = std::max(peak_after, std::fabs(v));
    // Clipping lowers the RMS along with the peak, so the ratios are compared. The same seed
    // rebuilds the body as it was before clipping.
    EXPECT_LT(peak_after / rms(body), peak_before / rms(ofdm_modulate(random_carriers(8))));
    // What clipping spreads out of band is filtered away again.
    std::vector<Complex> spectrum(body.begin(), body.end());
    link_fft(spectrum, false);
    // Bins 1 to 12 lie below the first carrier in bin 13.
    for (std::size_t l = 1; l < 13; ++l) EXPECT_LT(std::abs(spectrum[l]), 1e-9) << l;
}

TEST(LinkOfdm, ThePrefixRepeatsTheLastQuarter) {
    const auto body = ofdm_modulate(random_carriers(2));
    const auto symbol = add_cyclic_prefix(body);
    // The body starts at 64, so symbol[t + 256] is body[t + 192], the start of its last quarter.
    // The prefix is a copy, so the values must match exactly.
    for (std::size_t t = 0; t < kLinkCpSamples; ++t) ASSERT_EQ(symbol[t], symbol[t + 256]);
    EXPECT_EQ(symbol[64], body[0]);
}
