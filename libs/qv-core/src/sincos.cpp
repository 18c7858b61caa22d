#include "sincos.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "qv/detail/cpu_features.hpp"

namespace qv::detail {
namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using f64x4 = double __attribute__((vector_size(32)));
using u64x4 = std::uint64_t __attribute__((vector_size(32)));

// pi/2 in three parts of at most 33 significant bits, so that q times each
// is exact for |q| < 2^20; what they leave out is below 1e-31.
constexpr double kHalfPi1 = 1.57079632673412561417e+00;
constexpr double kHalfPi2 = 6.07710050630396597660e-11;
constexpr double kHalfPi3 = 2.02226624871116645580e-21;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// Adding 1.5 * 2^52 rounds to an integer and leaves it in the low bits.
constexpr double kRoundShift = 6755399441055744.0;
// Beyond this q would outgrow the exact products; such lanes take the C library.
constexpr double kLargest = 1.0e6;

// Minimax polynomials of sin and cos on [-pi/4, pi/4].
constexpr double kS1 = -1.66666666666666324348e-01, kS2 = 8.33333333332248946124e-03,
                 kS3 = -1.98412698298579493134e-04, kS4 = 2.75573137070700676789e-06,
                 kS5 = -2.50507602534068634195e-08, kS6 = 1.58969099521155010221e-10;
constexpr double kC1 = 4.16666666666666019037e-02, kC2 = -1.38888888888741095749e-03,
                 kC3 = 2.48015872894767294178e-05, kC4 = -2.75573143513906633035e-07,
                 kC5 = 2.08757232129817482790e-09, kC6 = -1.13596475577881948265e-11;

[[gnu::always_inline]] inline void copy_bits(const f64x4& v, u64x4& out) {
    std::memcpy(&out, &v, sizeof out);
}

// Four lanes, with the same operations in the same order on every target
// (the build forbids contracting them into fused multiply-adds).
[[gnu::always_inline]] inline void sincos4(const double* x, double* sines, double* cosines) {
    f64x4 v;
    std::memcpy(&v, x, sizeof v);
    const f64x4 shifted = v * kTwoOverPi + kRoundShift;
    const f64x4 q = shifted - kRoundShift;
    const f64x4 r = ((v - q * kHalfPi1) - q * kHalfPi2) - q * kHalfPi3;
    const f64x4 z = r * r;
    const f64x4 sin_r = r + r * z * (kS1 + z * (kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * kS6)))));
    const f64x4 cos_r =
        (1.0 - 0.5 * z) + z * z * (kC1 + z * (kC2 + z * (kC3 + z * (kC4 + z * (kC5 + z * kC6)))));
    // The quadrant q mod 4: odd ones swap sine and cosine, and the sine's
    // sign flips in quadrants 2 and 3, the cosine's in 1 and 2.
    u64x4 quadrant, s_bits, c_bits;
    copy_bits(shifted, quadrant);
    copy_bits(sin_r, s_bits);
    copy_bits(cos_r, c_bits);
    const u64x4 swap = -(quadrant & 1);
    const u64x4 sin_sign = (quadrant & 2) << 62;
    const u64x4 cos_sign = ((quadrant + 1) & 2) << 62;
    const u64x4 s = ((s_bits & ~swap) | (c_bits & swap)) ^ sin_sign;
    const u64x4 c = ((c_bits & ~swap) | (s_bits & swap)) ^ cos_sign;
    std::memcpy(sines, &s, sizeof s);
    std::memcpy(cosines, &c, sizeof c);
    for (int lane = 0; lane < 4; ++lane) {
        if (!(std::fabs(x[lane]) <= kLargest)) {
            sines[lane] = std::sin(x[lane]);
            cosines[lane] = std::cos(x[lane]);
        }
    }
}

// A final part of fewer than four goes through a padded copy, so that every
// value comes out of the same lanes' arithmetic.
[[gnu::always_inline]] inline void sincos_span(const double* x, std::size_t n, double* sines,
                                               double* cosines) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) sincos4(x + i, sines + i, cosines + i);
    if (i == n) return;
    double in[4] = {0.0, 0.0, 0.0, 0.0}, s[4], c[4];
    std::memcpy(in, x + i, (n - i) * sizeof(double));
    sincos4(in, s, c);
    std::memcpy(sines + i, s, (n - i) * sizeof(double));
    std::memcpy(cosines + i, c, (n - i) * sizeof(double));
}

void sincos_baseline(const double* x, std::size_t n, double* sines, double* cosines) {
    sincos_span(x, n, sines, cosines);
}
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void sincos_avx2(const double* x, std::size_t n, double* sines,
                                                 double* cosines) {
    sincos_span(x, n, sines, cosines);
}
#else
void sincos_avx2(const double* x, std::size_t n, double* sines, double* cosines) {
    sincos_span(x, n, sines, cosines);
}
#endif
#pragma GCC diagnostic pop

void sincos_dispatch(const double* x, std::size_t n, double* sines, double* cosines) {
    if (have_avx2()) return sincos_avx2(x, n, sines, cosines);
    sincos_baseline(x, n, sines, cosines);
}

}  // namespace

void sincos_many(std::span<const double> x, std::span<double> sines, std::span<double> cosines) {
    sincos_dispatch(x.data(), x.size(), sines.data(), cosines.data());
}

void cos_many(std::span<const double> x, std::span<double> cosines) {
    // The sines go to a small block on the stack, a block at a time.
    constexpr std::size_t kBlock = 256;
    double sines[kBlock];
    for (std::size_t i = 0; i < x.size(); i += kBlock) {
        const std::size_t n = std::min(kBlock, x.size() - i);
        sincos_dispatch(x.data() + i, n, sines, cosines.data() + i);
    }
}

}  // namespace qv::detail
