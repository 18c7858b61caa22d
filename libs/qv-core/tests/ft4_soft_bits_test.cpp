// Coherent soft bits of FT4 frames built directly as tone correlations.
#include "ft4/soft_bits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "qv/encode.hpp"
#include "qv/message.hpp"

namespace qv::ft4 {
namespace {

// The frame of `text` with amplitude 2 on each sent tone, its phase running
// along phase0 + slope x (m + 1/2), and `spread` on every other tone.
ToneCorrelations frame_of(const Ft4Tones& tones, double phase0, double slope, double spread) {
    ToneCorrelations c{};
    for (std::size_t m = 0; m < kSymbols; ++m) {
        for (std::size_t j = 0; j < 4; ++j) {
            // A fixed, irregular pattern stands in for noise on the other tones.
            const double angle = 1.7 * static_cast<double>(m * 4 + j) * static_cast<double>(m % 7 + 1);
            c[m][j] = j == tones[m] ? std::polar(2.0, phase0 + slope * (static_cast<double>(m) + 0.5))
                                    : std::polar(spread, angle);
        }
    }
    return c;
}

int bit_errors(const SoftBits& bits, const Ft4Tones& tones) {
    int errors = 0;
    std::size_t k = 0;
    for (const std::size_t run : kDataRuns) {
        for (std::size_t m = run; m < run + kDataRunSymbols; ++m, ++k) {
            std::size_t v = 0;
            while (kGray[v] != tones[m]) ++v;
            errors += (bits[2 * k] > 0.0f) != ((v & 2) != 0);
            errors += (bits[2 * k + 1] > 0.0f) != ((v & 1) != 0);
        }
    }
    return errors;
}

struct PhaseCase {
    double phase0;
    double slope;  // radians per symbol
};

class CoherentBits : public ::testing::TestWithParam<PhaseCase> {};

// The phase line is found from the frame itself, also when it turns too far
// between two synchronisation blocks (33 symbols apart) to be unwrapped from
// them, and with a guide that knows nothing.
TEST_P(CoherentBits, FollowTheFramesPhaseLine) {
    const Ft4Tones tones = encode_ft4(*pack77("K1ABC W9XYZ -12"));
    const ToneCorrelations c = frame_of(tones, GetParam().phase0, GetParam().slope, 1.0);
    const Levels levels{1.0, 4.0};
    EXPECT_EQ(bit_errors(coherent_bits(c, levels, SoftBits{}), tones), 0);
    EXPECT_EQ(bit_errors(coherent_bits(c, levels, soft_bits(c, levels).windowed[1]), tones), 0);
}

INSTANTIATE_TEST_SUITE_P(Slopes, CoherentBits,
                         ::testing::Values(PhaseCase{0.0, 0.0}, PhaseCase{2.5, 0.1}, PhaseCase{-1.0, -0.2},
                                           PhaseCase{3.0, 0.24}));

// A tone a quarter turn off the phase line counts for nothing, however
// strong: the coherent bits read the real part along the line.
TEST(CoherentBits, TonesOffThePhaseLineCountForLittle) {
    const Ft4Tones tones = encode_ft4(*pack77("K1ABC W9XYZ -12"));
    ToneCorrelations c = frame_of(tones, 0.5, 0.05, 0.0);
    const std::size_t m = kDataRuns[1] + 3;
    const std::size_t other = (tones[m] + 1) % 4;
    c[m][other] = std::polar(3.0, 0.5 + 0.05 * (static_cast<double>(m) + 0.5) + std::numbers::pi / 2);
    const Levels levels{1.0, 4.0};
    const SoftBits coherent = coherent_bits(c, levels, SoftBits{});
    EXPECT_EQ(bit_errors(coherent, tones), 0);
    // The windows, blind to phase, take the stronger tone.
    EXPECT_GT(bit_errors(soft_bits(c, levels).single, tones), 0);
}

}  // namespace
}  // namespace qv::ft4
