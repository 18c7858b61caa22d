/*
 * Compares burst_coarse_sync with a slow correlation written out step by step. Both get the same
 * analytic signal and window, and must agree on start, offset and metric.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "link_test_signals.hpp"
#include "wyr/link/burst_rx.hpp"

using namespace wyr::link;
using namespace wyr::link::test;

namespace {

// The coarse search as a direct time-domain correlation, start by start and offset by offset.
BurstSync direct_sync(std::span<const Complex> x, std::size_t lo, std::size_t hi) {
    const auto& w = burst_training_waveform();
    const auto t = analytic_signal(std::vector<double>(w.begin(), w.end()));
    double et = 0.0;
    for (const Complex& v : t) et += std::norm(v);
    BurstSync best;
    std::vector<Complex> rotated(x.size());
    for (int k = -11; k <= 11; ++k) {
        const double hz = 5.0 * k;
        for (std::size_t i = lo; i < hi + t.size(); ++i) {
            // Turning the signal back by hz undoes the shift. The phase counts from the block's
            // start, not from s, which only adds a constant angle that std::norm removes.
            rotated[i] = x[i] * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(i) / 12000.0);
        }
        for (std::size_t s = lo; s <= hi; ++s) {
            Complex c{};
            double e = 0.0;
            for (std::size_t m = 0; m < t.size(); ++m) {
                c += rotated[s + m] * std::conj(t[m]);
                e += std::norm(x[s + m]);
            }
            // The squared correlation over both energies lies between 0 and 1 whatever the
            // signal's level. The floor of 1e-30 avoids dividing zero by zero in silence.
            const double metric = std::norm(c) / (std::max(e, 1e-30) * et);
            // Strictly greater, so on a tie the lower offset wins, then the earlier start.
            if (metric > best.metric) best = {metric, s, hz};
        }
    }
    return best;
}

}  // namespace

TEST(LinkBurstSync, TheFftSearchPicksWhatTheDirectCorrelationPicks) {
    const auto burst = burst_of(2, payload_bytes(40));
    const struct {
        std::size_t at;
        double hz;
        double noise;
        std::size_t lo, hi;
    } cases[] = {
        {300, 0.0, 0.0, 240, 360},      {1000, 23.0, 0.02, 950, 1060},  {1500, -37.0, 0.1, 1450, 1560},
        {777, 54.0, 0.05, 700, 800},    {2000, -55.0, 0.0, 1990, 2010}, {400, 12.5, 0.3, 340, 460},
        {1200, 2.5, 0.05, 1100, 1210},  {900, 0.0, 0.0, 950, 1000},  // the burst outside the window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at << " " << c.hz << " Hz, noise " << c.noise);
        auto block = shifted(placed(burst, c.at, c.at + burst.size()), c.hz);
        add_noise(block, c.noise, static_cast<std::uint32_t>(c.at));
        const auto x = analytic_signal(std::vector<double>(block.begin(), block.end()));
        const BurstSync fast = burst_coarse_sync(x, c.lo, c.hi);
        const BurstSync slow = direct_sync(x, c.lo, c.hi);
        // Start and offset come from the same grid in both searches, so they are compared exactly.
        EXPECT_EQ(fast.start, slow.start);
        EXPECT_EQ(fast.offset_hz, slow.offset_hz);
        EXPECT_NEAR(fast.metric, slow.metric, 1e-9);
    }
}
