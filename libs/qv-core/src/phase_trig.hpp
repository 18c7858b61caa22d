#pragma once
// Sine and cosine of the phases of a frame's sample track, within one unit in the last place of
// the exact value, as the library's are. The library saves and restores the rounding mode on
// every call, which cost more than the arithmetic over the 151,680 samples of each subtracted
// frame; these do the same Cody-Waite reduction and minimax polynomials without it.
#include <bit>
#include <cmath>
#include <cstdint>

namespace qv::phase_trig {

struct SinCos {
    double sin;
    double cos;
};

namespace detail {

// pi/2 in three parts of 33 bits, so that n times each part is exact for |n| < 2^20, and the
// remainder of the third.
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kPio2_1 = 1.57079632673412561417e+00;
constexpr double kPio2_2 = 6.07710050630396597660e-11;
constexpr double kPio2_3 = 2.02226624871116645580e-21;
constexpr double kPio2_3t = 8.47842766036889956997e-32;
// Beyond 2^19 pi/2 (about 823,550 rad) the library's reduction takes over; a 15 s frame at
// 3 kHz turns through less than 300,000 rad.
constexpr double kReducedLimit = 823549.0;

// a - b as a sum hi + lo, exactly, whatever their magnitudes.
inline void two_difference(double a, double b, double& hi, double& lo) {
    hi = a - b;
    const double b_virtual = a - hi;
    const double a_virtual = hi + b_virtual;
    lo = (a - a_virtual) + (b_virtual - b);
}

// x = n pi/2 + (r + r_tail), |r| <= about pi/4, for |x| below kReducedLimit.
inline std::int64_t reduce(double x, double& r, double& r_tail) {
    const double fn = std::nearbyint(x * kTwoOverPi);
    // x - fn p1 is exact: fn p1 is, and lies within a factor two of x (or x is below pi/4
    // and fn is 0).
    const double r1 = x - fn * kPio2_1;
    double hi, lo;
    two_difference(r1, fn * kPio2_2, hi, lo);
    double hi2, lo2;
    two_difference(hi, fn * kPio2_3, hi2, lo2);
    const double tail = (lo + lo2) - fn * kPio2_3t;
    r = hi2 + tail;
    r_tail = tail - (r - hi2);
    return static_cast<std::int64_t>(fn);
}

// sin(x + y) for |x| <= pi/4, |y| tiny against x (fdlibm's kernel).
inline double kernel_sin(double x, double y) {
    constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                     S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                     S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    const double z = x * x;
    const double v = z * x;
    const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// cos(x + y) for |x| <= pi/4 (fdlibm's kernel).
inline double kernel_cos(double x, double y) {
    constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                     C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                     C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    const double z = x * x;
    const double w = z * z;
    const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
    const double hz = 0.5 * z;
    const double one_less = 1.0 - hz;
    return one_less + (((1.0 - one_less) - hz) + (z * r - x * y));
}

}  // namespace detail

// The quadrant picks kernel and sign without a branch: the quadrants of a phase track follow
// no pattern a branch predictor could learn.
inline SinCos sin_cos(double x) {
    if (!(std::fabs(x) < detail::kReducedLimit)) return {std::sin(x), std::cos(x)};
    double r, tail;
    const auto q = static_cast<std::uint64_t>(detail::reduce(x, r, tail));
    const double s = detail::kernel_sin(r, tail);
    const double c = detail::kernel_cos(r, tail);
    const bool odd = (q & 1) != 0;
    const std::uint64_t sin_sign = (q & 2) << 62;
    const std::uint64_t cos_sign = ((q + 1) & 2) << 62;
    return {std::bit_cast<double>(std::bit_cast<std::uint64_t>(odd ? c : s) ^ sin_sign),
            std::bit_cast<double>(std::bit_cast<std::uint64_t>(odd ? s : c) ^ cos_sign)};
}

inline double cos(double x) {
    return sin_cos(x).cos;
}

}  // namespace qv::phase_trig
