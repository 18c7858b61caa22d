#include "sincos.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace qv::detail {
namespace {

// Arguments the phase tracks reach (a carrier at 3 kHz turns 2.4e5 radians
// over a frame), the quadrant edges, where the reduction is most delicate,
// and lengths that leave a part of fewer than four.
std::vector<double> arguments() {
    std::vector<double> x;
    std::mt19937_64 rng(7);
    for (const double scale : {1.0, 10.0, 1.0e3, 3.0e5, 9.0e5}) {
        std::uniform_real_distribution<double> uniform(-scale, scale);
        for (int i = 0; i < 4001; ++i) x.push_back(uniform(rng));
    }
    for (int k = -40; k <= 40; ++k) {
        const double edge = k * std::numbers::pi / 4.0;
        for (const double d : {-1e-9, 0.0, 1e-9}) x.push_back(edge + d);
    }
    x.push_back(0.0);
    x.push_back(-0.0);
    x.push_back(1e-300);
    return x;
}

TEST(SinCosMany, AgreesWithTheCLibraryWithinAFewUnitsInTheLastPlace) {
    const std::vector<double> x = arguments();
    std::vector<double> s(x.size()), c(x.size()), c_only(x.size());
    sincos_many(x, s, c);
    cos_many(x, c_only);
    for (std::size_t i = 0; i < x.size(); ++i) {
        SCOPED_TRACE(x[i]);
        EXPECT_NEAR(s[i], std::sin(x[i]), 4e-16);
        EXPECT_NEAR(c[i], std::cos(x[i]), 4e-16);
        EXPECT_EQ(c_only[i], c[i]);
    }
}

TEST(SinCosMany, LeavesHugeAndNonFiniteArgumentsToTheCLibrary) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> x = {3.0e7, -1.0e12, 1.0e300, nan, inf, -inf, 0.5};
    std::vector<double> s(x.size()), c(x.size());
    sincos_many(x, s, c);
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        SCOPED_TRACE(x[i]);
        if (std::isfinite(x[i])) {
            EXPECT_EQ(s[i], std::sin(x[i]));
            EXPECT_EQ(c[i], std::cos(x[i]));
        } else {
            EXPECT_TRUE(std::isnan(s[i]));
            EXPECT_TRUE(std::isnan(c[i]));
        }
    }
    EXPECT_NEAR(s.back(), std::sin(0.5), 4e-16);
}

// Where a value lands in the input must not change it: the padded final
// part gives what a whole group of four gives.
TEST(SinCosMany, GivesTheSameBitsWhateverTheLengthAndOffset) {
    const std::vector<double> x = arguments();
    std::vector<double> s(x.size()), c(x.size());
    sincos_many(x, s, c);
    for (const std::size_t offset : {1u, 2u, 3u, 5u}) {
        const std::size_t n = 7;
        std::vector<double> part_s(n), part_c(n);
        sincos_many(std::span<const double>(x).subspan(offset, n), part_s, part_c);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(part_s[i], s[offset + i]);
            EXPECT_EQ(part_c[i], c[offset + i]);
        }
    }
}

}  // namespace
}  // namespace qv::detail
