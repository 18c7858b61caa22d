/*
 * Tests the receiver's numeric steps one at a time on hand-made values: soft demapping, channel
 * estimation from two training symbols, smoothing in the delay domain, and scaling of the soft
 * bits. Each input is built from a known answer, so the expected result follows by arithmetic and
 * no signal has to be modulated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "wyr/link/burst_rx.hpp"

using namespace wyr::link;

TEST(LinkSoftDemap, SignsFollowTheConstellationLabels) {
    // The 16-QAM levels are 1 and 3 times this on each axis, which makes the mean symbol power 1.
    const double r10 = 1.0 / std::sqrt(10.0);
    const struct {
        double re, im;
        LinkModulation modulation;
        // For 16-QAM the first pair belongs to the real axis and the second to the imaginary one:
        // sign, then size, where the outer level favours 0. So (-1, -3) gives -1, -1 and then -1,
        // +1. BPSK ignores the imaginary part.
        std::vector<int> signs;  // +1 favours 0, -1 favours 1, 0 undecided
    } cases[] = {
        {0.0, 0.0, LinkModulation::Bpsk, {0}},
        {-0.3, 0.9, LinkModulation::Bpsk, {-1}},
        {0.5, -0.5, LinkModulation::Qpsk, {1, -1}},
        {3 * r10, 3 * r10, LinkModulation::Qam16, {1, 1, 1, 1}},
        {r10, r10, LinkModulation::Qam16, {1, -1, 1, -1}},
        {-r10, -3 * r10, LinkModulation::Qam16, {-1, -1, -1, 1}},
    };
    for (const auto& c : cases) {
        std::vector<float> out;
        link_soft_demap(c.re, c.im, 0.5, c.modulation, out);
        ASSERT_EQ(out.size(), c.signs.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ((out[i] > 0) - (out[i] < 0), c.signs[i]) << c.re << " " << c.im << " value " << i;
        }
    }
    // Twice the noise, half the confidence; a zero variance is floored, not divided by.
    std::vector<float> a, b, z;
    link_soft_demap(0.8, 0.0, 0.2, LinkModulation::Bpsk, a);
    link_soft_demap(0.8, 0.0, 0.4, LinkModulation::Bpsk, b);
    link_soft_demap(0.8, 0.0, 0.0, LinkModulation::Bpsk, z);
    EXPECT_FLOAT_EQ(a[0], 2.0f * b[0]);
    EXPECT_TRUE(std::isfinite(z[0]));
}

TEST(LinkChannelEstimate, DividesTheMeanOfTwoReferencesByTheKnownValues) {
    CarrierVector y2{}, y3{}, reference{};
    for (std::size_t k = 0; k < kLinkCarriers; ++k) {
        reference[k] = k % 3 == 0 ? -1.0 : 1.0;
        const Complex h = std::polar(1.0 + 0.01 * k, 0.1 * k);
        // The errors are equal and opposite, so they cancel in the mean of the two symbols and the
        // estimate must match h almost exactly.
        y2[k] = h * reference[k] + Complex(0.01, 0.0);
        y3[k] = h * reference[k] - Complex(0.01, 0.0);
    }
    const auto h = channel_from_training(y2, y3, reference);
    for (std::size_t k = 0; k < kLinkCarriers; ++k) EXPECT_LT(std::abs(h[k] - std::polar(1.0 + 0.01 * k, 0.1 * k)), 1e-12);
    // The channel drops out of the difference, leaving 0.02 on each of the 43 carriers: 43 *
    // 0.0004 = 0.0172.
    EXPECT_NEAR(carrier_diff_energy(y2, y3), 43 * 0.02 * 0.02, 1e-12);
}

TEST(LinkChannelEstimate, TapInterpolationKeepsShortDelaysAndDropsLongOnes) {
    // A channel of two delays in the 43-carrier DFT: 3 (kept) and 15 (outside taps -2..7).
    std::vector<Complex> h(kLinkCarriers);
    auto delay = [](double k, double t) { return std::polar(1.0, -2.0 * std::numbers::pi * k * t / 43.0); };
    // Both delays are whole taps of a 43-point DFT, hence orthogonal over all carriers, so the one
    // at 15 can vanish completely.
    for (std::size_t k = 0; k < kLinkCarriers; ++k) h[k] = delay(double(k), 3) + 0.5 * delay(double(k), 15);
    const std::array<int, 10> taps = {-2, -1, 0, 1, 2, 3, 4, 5, 6, 7};
    const auto cleaned = dft_tap_interpolate(h, 1.0, taps);
    for (std::size_t k = 0; k < kLinkCarriers; ++k) EXPECT_LT(std::abs(cleaned[k] - delay(double(k), 3)), 1e-9) << k;

    // Eight pilots six carriers apart onto all 43: a flat error stays flat.
    const std::vector<Complex> pilots(8, Complex(0.5, -0.25));
    // Over eight pilots at this spacing the taps are not orthogonal. Correlating with each tap
    // separately would leak between them, so an error below 1e-12 needs a proper fit.
    const std::array<int, 6> pilot_taps = {0, 1, 2, 3, 4, 5};
    for (const Complex& v : dft_tap_interpolate(pilots, 6.0, pilot_taps)) EXPECT_LT(std::abs(v - Complex(0.5, -0.25)), 1e-12);
}

TEST(LinkLlrs, NormaliseToAMeanMagnitudeOfFourWithinTwentyFour) {
    // The scale is 4 / (104 / 9), about 0.346. It takes -100 to about -34.6, which is then clipped
    // to -24; the mean is taken before clipping.
    std::vector<float> values = {1.0f, -3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -100.0f};
    normalize_llrs(values);  // mean magnitude 104 / 9
    EXPECT_FLOAT_EQ(values[0], 4.0f * 9.0f / 104.0f);
    EXPECT_FLOAT_EQ(values[1], -12.0f * 9.0f / 104.0f);
    EXPECT_EQ(values[2], 0.0f);
    EXPECT_EQ(values[8], -24.0f);
    // A mean of zero must not become a divisor, and an empty vector must be accepted as well.
    std::vector<float> zeros(5, 0.0f);
    normalize_llrs(zeros);
    EXPECT_EQ(zeros, std::vector<float>(5, 0.0f));
    std::vector<float> none;
    normalize_llrs(none);
}
