/*
 * Compares phase_trig's sin_cos and cos with the standard library in two ways. For phases()
 * arguments, ulps_off() scores sine and cosine against a long double reference, with one unit
 * allowed. Zeros, a tiny value and larger magnitudes must equal the library's double results, and
 * non-finite input must give NaN.
 */
#include "phase_trig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace qv {
namespace {

// |got - exact| in units in the last place of the double nearest to exact.
double ulps_off(double got, long double exact) {
    // The gap is measured upwards, so at a power of two the wider one counts: at 1.0 a unit is
    // 2^-52.
    const double nearest = std::fabs(static_cast<double>(exact));
    const double ulp = std::nextafter(nearest, std::numeric_limits<double>::infinity()) - nearest;
    return static_cast<double>(std::fabs(static_cast<long double>(got) - exact)) / ulp;
}

// Random phases of each magnitude a frame's track takes, and the doubles next to multiples of
// pi/2, where the reduction cancels most.
std::vector<double> phases() {
    std::vector<double> x;
    std::mt19937_64 rng(7);
    for (const double limit : {0.8, 4.0, 1e3, 3e5, 8.2e5}) {
        std::uniform_real_distribution<double> uniform(-limit, limit);
        for (int i = 0; i < 20000; ++i) x.push_back(uniform(rng));
    }
    // The odd step alternates k's parity (1, 998, 1995), so points fall next to zeros of cosine
    // and sine in turn.
    for (long k = 1; k < 500000; k += 997) {
        const double near = static_cast<double>(k) * (std::numbers::pi / 2);
        x.push_back(std::nextafter(near, 0.0));
        x.push_back(near);
        x.push_back(std::nextafter(near, 1e9));
    }
    return x;
}

TEST(PhaseTrig, SineAndCosineWithinAUnitInTheLastPlace) {
    for (const double x : phases()) {
        const phase_trig::SinCos turn = phase_trig::sin_cos(x);
        // A long double argument selects the long double overloads for the reference.
        const long double exact_x = x;
        ASSERT_LE(ulps_off(turn.sin, std::sin(exact_x)), 1.0) << "sin " << x;
        ASSERT_LE(ulps_off(turn.cos, std::cos(exact_x)), 1.0) << "cos " << x;
        ASSERT_EQ(phase_trig::cos(x), turn.cos) << x;
    }
}

TEST(PhaseTrig, BeyondTheReductionAndAtSpecialValuesAsTheLibrary) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const double x : {0.0, -0.0, 1e-300, 823549.5, -2e6, 1e300}) {
        EXPECT_EQ(phase_trig::sin_cos(x).sin, std::sin(x)) << x;
        EXPECT_EQ(phase_trig::sin_cos(x).cos, std::cos(x)) << x;
    }
    // NaN never equals itself, so these need isnan.
    for (const double x : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(std::isnan(phase_trig::sin_cos(x).sin)) << x;
        EXPECT_TRUE(std::isnan(phase_trig::cos(x))) << x;
    }
}

}  // namespace
}  // namespace qv
