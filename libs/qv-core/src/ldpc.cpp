#include "qv/ldpc.hpp"

#include "qv/detail/cpu_features.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace qv {
namespace {

constexpr std::size_t EDGES = 522;
constexpr std::size_t CHECKS_PER_BIT = 3;

// The Tanner graph of LDPC_CHECKS, flattened so that belief propagation walks contiguous
// arrays: edges are numbered check by check in table order, and each bit lists its three
// edges in ascending check order (the order in which its posterior is summed).
struct Tanner {
    std::array<std::uint16_t, LDPC_M + 1> check_start{};  // edges of check c: [start[c], start[c + 1])
    std::array<std::uint8_t, EDGES> edge_bit{};
    std::array<std::array<std::uint16_t, CHECKS_PER_BIT>, LDPC_N> bit_edges{};
};

// A failed requirement makes the table's compile-time expansion ill-formed.
constexpr void require(bool ok, const char* what) {
    if (!ok) throw std::logic_error(what);
}

constexpr Tanner build_tanner() {
    Tanner t;
    std::array<std::size_t, LDPC_N> bit_degree{};
    std::size_t e = 0;
    for (std::size_t c = 0; c < LDPC_M; ++c) {
        t.check_start[c] = static_cast<std::uint16_t>(e);
        bool ended = false;
        int previous = 0;
        for (std::uint8_t entry : LDPC_CHECKS[c]) {
            if (entry == 0) {
                ended = true;
                continue;
            }
            require(!ended, "check row has a bit after an empty slot");
            require(entry <= LDPC_N && entry > previous, "check row out of range or not ascending");
            previous = entry;
            const std::size_t bit = entry - 1u;
            require(e < EDGES && bit_degree[bit] < CHECKS_PER_BIT, "too many edges");
            t.edge_bit[e] = static_cast<std::uint8_t>(bit);
            t.bit_edges[bit][bit_degree[bit]++] = static_cast<std::uint16_t>(e);
            ++e;
        }
    }
    t.check_start[LDPC_M] = static_cast<std::uint16_t>(e);
    require(e == EDGES, "edge count");
    for (std::size_t d : bit_degree) require(d == CHECKS_PER_BIT, "bit degree");
    return t;
}

constexpr Tanner TANNER = build_tanner();

// Belief propagation's check-node work runs on vectors, one lane per check: checks are
// grouped eight to a block of equal degree (the seven-bit checks first, then the six-bit
// ones, each in table order), and a block stores slot k of its eight checks in eight
// consecutive lanes. Lanes without an edge (the unfilled tail of a block) hang on a phantom
// bit whose posterior is infinite, so their tanh is exactly 1 and their messages go unread.
constexpr std::size_t BLOCK_CHECKS = 8;
constexpr std::size_t PHANTOM_BIT = LDPC_N;

constexpr std::size_t checks_of_degree(std::size_t degree) {
    std::size_t n = 0;
    for (std::size_t c = 0; c < LDPC_M; ++c)
        n += std::size_t{TANNER.check_start[c + 1]} - TANNER.check_start[c] == degree ? 1 : 0;
    return n;
}

constexpr std::array<std::size_t, 2> BLOCK_DEGREES{7, 6};
constexpr std::size_t MAX_DEGREE = BLOCK_DEGREES[0];

constexpr std::size_t blocks_of_degree(std::size_t degree) {
    return (checks_of_degree(degree) + BLOCK_CHECKS - 1) / BLOCK_CHECKS;
}

constexpr std::size_t BLOCKS = [] {
    std::size_t n = 0;
    for (std::size_t degree : BLOCK_DEGREES) n += blocks_of_degree(degree);
    return n;
}();

constexpr std::size_t LANES = [] {
    std::size_t n = 0;
    for (std::size_t degree : BLOCK_DEGREES) n += BLOCK_CHECKS * degree * blocks_of_degree(degree);
    return n;
}();

struct CheckBlocks {
    std::array<std::uint8_t, BLOCKS> degree{};
    std::array<std::uint16_t, LANES> lane_bit{};                                // PHANTOM_BIT for padding
    std::array<std::array<std::uint16_t, CHECKS_PER_BIT>, LDPC_N> bit_lanes{};  // same order as bit_edges
};

constexpr CheckBlocks build_check_blocks() {
    require(checks_of_degree(BLOCK_DEGREES[0]) + checks_of_degree(BLOCK_DEGREES[1]) == LDPC_M,
            "checks of six or seven bits only");
    CheckBlocks blocks;
    blocks.lane_bit.fill(static_cast<std::uint16_t>(PHANTOM_BIT));
    std::array<std::size_t, EDGES> edge_lane{};
    std::size_t block = 0, lane_base = 0;
    for (std::size_t degree : BLOCK_DEGREES) {
        std::size_t placed = 0;
        for (std::size_t c = 0; c < LDPC_M; ++c) {
            const std::size_t first = TANNER.check_start[c];
            if (TANNER.check_start[c + 1] - first != degree) continue;
            const std::size_t base =
                lane_base + (placed / BLOCK_CHECKS) * degree * BLOCK_CHECKS + placed % BLOCK_CHECKS;
            for (std::size_t k = 0; k < degree; ++k) {
                edge_lane[first + k] = base + k * BLOCK_CHECKS;
                blocks.lane_bit[base + k * BLOCK_CHECKS] = TANNER.edge_bit[first + k];
            }
            ++placed;
        }
        for (std::size_t b = 0; b < blocks_of_degree(degree); ++b)
            blocks.degree[block++] = static_cast<std::uint8_t>(degree);
        lane_base += blocks_of_degree(degree) * degree * BLOCK_CHECKS;
    }
    for (std::size_t bit = 0; bit < LDPC_N; ++bit)
        for (std::size_t i = 0; i < CHECKS_PER_BIT; ++i)
            blocks.bit_lanes[bit][i] = static_cast<std::uint16_t>(edge_lane[TANNER.bit_edges[bit][i]]);
    return blocks;
}

constexpr CheckBlocks CHECK_BLOCKS = build_check_blocks();

bool generator_bit(std::size_t parity_row, std::size_t info_bit) {
    return (LDPC_GENERATOR[parity_row][info_bit / 8] & (0x80u >> (info_bit % 8))) != 0;
}

void set_bit(BitRow174& row, std::size_t k) {
    row[k / 64] |= std::uint64_t{1} << (k % 64);
}

bool test_bit(const BitRow174& row, std::size_t k) {
    return ((row[k / 64] >> (k % 64)) & 1u) != 0;
}

BitRow174 operator^(const BitRow174& a, const BitRow174& b) {
    return {a[0] ^ b[0], a[1] ^ b[1], a[2] ^ b[2]};
}

std::array<BitRow174, LDPC_K> build_generator_rows() {
    std::array<BitRow174, LDPC_K> rows{};
    for (std::size_t i = 0; i < LDPC_K; ++i) {
        set_bit(rows[i], i);
        for (std::size_t j = 0; j < LDPC_M; ++j)
            if (generator_bit(j, i)) set_bit(rows[i], LDPC_K + j);
    }
    return rows;
}

// The parity checks that the hard decisions (bit 1 where the posterior is below zero) of
// the lanes' posteriors violate, counted block by block: the eight checks of a block side
// by side, so that the compiler runs them in vector registers. Padding lanes, with an
// infinite posterior, add nothing.
int unsatisfied_checks(const float* lane_posterior) {
    int violated = 0;
    std::size_t base = 0;
    for (std::size_t b = 0; b < BLOCKS; ++b) {
        const std::size_t degree = CHECK_BLOCKS.degree[b];
        std::array<std::int32_t, BLOCK_CHECKS> parity{};
        for (std::size_t k = 0; k < degree; ++k)
            for (std::size_t c = 0; c < BLOCK_CHECKS; ++c)
                parity[c] ^= lane_posterior[base + k * BLOCK_CHECKS + c] < 0.0f ? 1 : 0;
        for (std::int32_t p : parity) violated += p;
        base += degree * BLOCK_CHECKS;
    }
    return violated;
}

// The vector kernels work on four, eight or sixteen floats at a time: the baseline build runs
// four as one SSE2 register, the AVX2 build eight as one register, the AVX-512 build sixteen
// for tanh and log1p. Every build performs the same IEEE operations per lane (no fused
// multiply-add: the project builds with -ffp-contract=off), so decodes do not depend on the
// processor. The helpers are always inlined into the kernels, so the ABI of returning wide
// vectors, which -Wpsabi warns about, never comes into play (their arguments go by reference
// for the same reason).
#pragma GCC diagnostic ignored "-Wpsabi"
template <std::size_t N>
struct Lanes {
    typedef float f32 __attribute__((vector_size(4 * N)));
    typedef std::uint32_t u32 __attribute__((vector_size(4 * N)));
    typedef std::int32_t i32 __attribute__((vector_size(4 * N)));
};
template <class V>
constexpr std::size_t lanes_of = sizeof(V) / sizeof(V{}[0]);
static_assert(BLOCK_CHECKS % 8 == 0 && LANES % 8 == 0);

// Two vectors that go through every step together: each operation on a Twin is the
// operation on its low vector, then on its high one, so the steps of the long chains of
// dependent operations in tanh and log1p sit side by side in the instruction stream and the
// processor always has independent work at hand. (A vector type twice as wide would do
// the same in principle, but the compiler picks its selects and compares lane by lane.)
template <class V>
struct Twin {
    V lo, hi;
};
template <class V>
constexpr bool is_twin = false;
template <class V>
constexpr bool is_twin<Twin<V>> = true;

#define QV_TWIN_OPERATOR(op)                                                        \
    template <class V>                                                              \
    QV_TWIN_INLINE auto operator op(const Twin<V>& a, const Twin<V>& b) {           \
        return Twin<decltype(a.lo op b.lo)>{a.lo op b.lo, a.hi op b.hi};            \
    }                                                                               \
    template <class V, class S, class = std::enable_if_t<std::is_arithmetic_v<S>>>  \
    QV_TWIN_INLINE auto operator op(const Twin<V>& a, S b) {                        \
        return Twin<decltype(a.lo op b)>{a.lo op b, a.hi op b};                     \
    }                                                                               \
    template <class V, class S, class = std::enable_if_t<std::is_arithmetic_v<S>>>  \
    QV_TWIN_INLINE auto operator op(S a, const Twin<V>& b) {                        \
        return Twin<decltype(a op b.lo)>{a op b.lo, a op b.hi};                     \
    }
#define QV_TWIN_INLINE [[gnu::always_inline]] inline
QV_TWIN_OPERATOR(+)
QV_TWIN_OPERATOR(-)
QV_TWIN_OPERATOR(*)
QV_TWIN_OPERATOR(/)
QV_TWIN_OPERATOR(<)
QV_TWIN_OPERATOR(>)
QV_TWIN_OPERATOR(==)
QV_TWIN_OPERATOR(|)
QV_TWIN_OPERATOR(<<)
QV_TWIN_OPERATOR(>>)
template <class V>
QV_TWIN_INLINE Twin<V> operator-(const Twin<V>& a) {
    return {-a.lo, -a.hi};
}
#undef QV_TWIN_OPERATOR
#undef QV_TWIN_INLINE

// The integer vector types of as many lanes as V has (twins of them for a Twin).
template <class V>
struct Kinds {
    using u32 = typename Lanes<lanes_of<V>>::u32;
    using i32 = typename Lanes<lanes_of<V>>::i32;
};
template <class V>
struct Kinds<Twin<V>> {
    using u32 = Twin<typename Kinds<V>::u32>;
    using i32 = Twin<typename Kinds<V>::i32>;
};
template <class V>
using u32_of = typename Kinds<V>::u32;
template <class V>
using i32_of = typename Kinds<V>::i32;


#define QV_INLINE [[gnu::always_inline]] inline

template <class V, class T>
QV_INLINE V splat(T x) {
    if constexpr (is_twin<V>) {
        return {splat<decltype(V::lo)>(x), splat<decltype(V::hi)>(x)};
    } else {
        V v;
        for (std::size_t i = 0; i < lanes_of<V>; ++i) v[i] = x;
        return v;
    }
}

// m ? a : b lane by lane.
template <class M, class V>
QV_INLINE V select(const M& m, const V& a, const V& b) {
    if constexpr (is_twin<V>)
        return {select(m.lo, a.lo, b.lo), select(m.hi, a.hi, b.hi)};
    else
        return m ? a : b;
}

// The bits of each lane taken as another type of the same width.
template <class To, class From>
QV_INLINE To reinterpreted(const From& v) {
    if constexpr (is_twin<From>)
        return {reinterpreted<decltype(To::lo)>(v.lo), reinterpreted<decltype(To::hi)>(v.hi)};
    else
        return (To)v;
}

// Each lane's integer as the float of that value.
template <class F, class I>
QV_INLINE F converted(const I& v) {
    if constexpr (is_twin<I>)
        return {converted<decltype(F::lo)>(v.lo), converted<decltype(F::hi)>(v.hi)};
    else
        return __builtin_convertvector(v, F);
}

template <class F>
QV_INLINE F load(const float* p) {
    F v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class F>
QV_INLINE void store(float* p, const F& v) {
    std::memcpy(p, &v, sizeof v);
}

// ln 2 split so that n * LN2_HI is exact for |n| < 2^8.
constexpr float LN2_HI = 0x1.62e4p-1f;
constexpr float LN2_LO = static_cast<float>(0.693147180559945309417232121458176568L - 0x1.62e4p-1L);
constexpr float LOG2E = static_cast<float>(1.0L / 0.693147180559945309417232121458176568L);

// c[0] + c[1] x + ... + c[N-1] x^(N-1) by Horner's rule.
template <class F, std::size_t N>
QV_INLINE F polynomial(const F& x, const std::array<float, N>& c) {
    F sum = splat<F>(c[N - 1]);
#pragma GCC unroll 16
    for (std::size_t i = N - 1; i > 0; --i) sum = sum * x + c[i - 1];
    return sum;
}

// 1/2!, 1/3!, ..., 1/8!.
constexpr std::array<float, 7> EXPM1_SERIES = [] {
    std::array<float, 7> c{};
    long double f = 1.0L;
    for (std::size_t k = 0; k < c.size(); ++k) {
        f *= static_cast<long double>(k + 2);
        c[k] = static_cast<float>(1.0L / f);
    }
    return c;
}();

// e^v - 1 for 0 <= v <= 80 (and NaN): v = n ln2 + r with |r| <= ln2 / 2, e^r - 1 from its
// Taylor series to r^8 (remainder below 2e-10 relative), 2^n built in the exponent bits.
template <class F>
QV_INLINE F expm1_lanes(const F& v) {
    using U = u32_of<F>;
    // Adding 1.5 * 2^23 rounds to an integer and leaves it in the low bits.
    constexpr float SHIFTER = 0x1.8p23f;
    const F shifted = v * LOG2E + SHIFTER;
    const F n = shifted - SHIFTER;
    const F r = (v - n * LN2_HI) - n * LN2_LO;
    const F e_r = r + r * r * polynomial(r, EXPM1_SERIES);
    const U n_int = reinterpreted<U>(shifted) - reinterpreted<U>(splat<F>(SHIFTER));
    const F two_n = reinterpreted<F>((n_int + 127u) << 23);
    return two_n * e_r + (two_n - 1.0f);
}

// tanh is 1 in single precision long before this.
constexpr float TANH_SATURATION = 20.0f;

// tanh in single precision as E / (E + 2), E = e^(2|x|) - 1, which cancels nowhere: within
// two units in the last place of the exact value.
template <class F>
QV_INLINE F tanh_lanes(const F& x) {
    const F a = select(x < 0.0f, -x, x);  // NaN stays NaN
    const F saturated = select(a > TANH_SATURATION, splat<F>(TANH_SATURATION), a);
    const F e = expm1_lanes(saturated + saturated);
    const F t = select(a > TANH_SATURATION, splat<F>(1.0f), e / (e + 2.0f));
    return select(x < 0.0f, -t, t);
}

// 1/3, 1/5, 1/7, 1/9: atanh s = s (1 + s^2/3 + s^4/5 + ...).
constexpr std::array<float, 4> ATANH_SERIES = {1.0f / 3, 1.0f / 5, 1.0f / 7, 1.0f / 9};

// log1p in single precision, within two units in the last place of the exact value. With
// u = 1 + x = 2^k f, sqrt(1/2) <= f < sqrt(2), log1p x = k ln2 + log f, and log f = 2 atanh s,
// s = (f - 1)/(f + 1), from its series to s^9 (remainder below 2e-9 relative). Where k = 0,
// s = x / (2 + x), without the rounding of u; elsewhere that rounding, u - (1 + x), is
// taken back to first order.
template <class F>
QV_INLINE F log1p_lanes(const F& x) {
    using U = u32_of<F>;
    using I = i32_of<F>;
    constexpr std::uint32_t ONE_BITS = 0x3f800000;
    constexpr std::uint32_t SQRT_HALF_BITS = 0x3f3504f3;
    const F u = x + 1.0f;
    const U biased_k = (reinterpreted<U>(u) + (ONE_BITS - SQRT_HALF_BITS)) >> 23;
    const F f = reinterpreted<F>(reinterpreted<U>(u) - ((biased_k - 127u) << 23));
    const F k = converted<F>(reinterpreted<I>(biased_k) - 127);
    const auto unscaled = k == 0.0f;
    const F s = select(unscaled, x, f - 1.0f) / select(unscaled, x + 2.0f, f + 1.0f);
    const F rounding = select(unscaled, splat<F>(0.0f), (x - (u - 1.0f)) / u);
    const F z = s * s;
    const F log_f = 2.0f * s + 2.0f * s * z * polynomial(z, ATANH_SERIES);
    const F log_u = k * LN2_HI + (k * LN2_LO + (log_f + rounding));
    const float inf = std::numeric_limits<float>::infinity();
    // One plain select after another: conditions joined with & would leave the compiler
    // picking lane by lane.
    const F below_inf = select(u < inf, log_u, u);  // +inf and NaN stay
    const F zero_or_less =
        select(u == 0.0f, splat<F>(-inf), splat<F>(std::numeric_limits<float>::quiet_NaN()));
    return select(u > 0.0f, below_inf, zero_or_less);
}

enum class Elementwise { tanh, log1p };

template <Elementwise E, class F>
QV_INLINE F evaluate(const F& x) {
    if constexpr (E == Elementwise::tanh)
        return tanh_lanes(x);
    else
        return log1p_lanes(x);
}

template <Elementwise E, std::size_t N>
QV_INLINE void map_floats(std::span<const float> in, std::span<float> out) {
    using F = typename Lanes<N>::f32;
    std::size_t i = 0;
    for (; i + N <= in.size(); i += N) store(&out[i], evaluate<E>(load<F>(&in[i])));
    if (i == in.size()) return;
    std::array<float, N> tail{};
    std::copy(in.begin() + static_cast<std::ptrdiff_t>(i), in.end(), tail.begin());
    store(tail.data(), evaluate<E>(load<F>(tail.data())));
    std::copy_n(tail.begin(), in.size() - i, out.begin() + static_cast<std::ptrdiff_t>(i));
}

constexpr float MAX_BIT_MESSAGE = 30.0f;
// The float nearest to 0.999999 bounds |2 atanh(P)| at about 14.4955.
constexpr float MAX_PRODUCT = 0.999999f;

// std::clamp(v, -limit, limit) per lane, which keeps a NaN.
template <class F>
QV_INLINE F clamped(const F& v, float limit) {
    return v < -limit ? splat<F>(-limit) : limit < v ? splat<F>(limit) : v;
}

// One iteration's check-to-bit messages m of every lane, from the posterior of each lane's
// bit and the lane's previous m: q = L - m clamped; t = tanh(q / 2); P = the product of the
// other t of the check, in ascending order, clamped; m = log1p(2P / (1 - P)). Three passes
// over lanes in L1, each of independent work that the processor overlaps.
//
// The two elementwise passes take four vectors at a time, as a twin of twins.
template <class F>
using Quad = Twin<Twin<F>>;
constexpr std::size_t QUAD = 4;

// The quad of vectors part(0), ..., part(3).
template <class Part>
QV_INLINE auto quad_of(const Part& part) -> Quad<decltype(part(0))> {
    return {{part(0), part(1)}, {part(2), part(3)}};
}

template <class F>
QV_INLINE void store_quad(float* p, const Quad<F>& v) {
    constexpr std::size_t N = lanes_of<F>;
    store(p, v.lo.lo);
    store(p + N, v.lo.hi);
    store(p + 2 * N, v.hi.lo);
    store(p + 3 * N, v.hi.hi);
}

template <class F>
QV_INLINE F half_message(const float* lane_posterior, const float* m, std::size_t i) {
    return 0.5f * clamped(load<F>(lane_posterior + i) - load<F>(m + i), MAX_BIT_MESSAGE);
}

// N lanes for the products, W for the elementwise passes.
template <std::size_t N, std::size_t W>
QV_INLINE void check_messages_body(const float* lane_posterior, float* m) {
    using F = typename Lanes<N>::f32;
    using FW = typename Lanes<W>::f32;
    std::array<float, LANES> t, x;
    std::size_t i = 0;
    for (; i + QUAD * W <= LANES; i += QUAD * W) {
        const auto q = quad_of([&](std::size_t k) { return half_message<FW>(lane_posterior, m, i + k * W); });
        store_quad(&t[i], evaluate<Elementwise::tanh>(q));
    }
    for (; i + W <= LANES; i += W) store(&t[i], evaluate<Elementwise::tanh>(half_message<FW>(lane_posterior, m, i)));
    for (; i < LANES; i += N) store(&t[i], evaluate<Elementwise::tanh>(half_message<F>(lane_posterior, m, i)));
    std::size_t base = 0;
    for (std::size_t b = 0; b < BLOCKS; ++b) {
        const std::size_t degree = CHECK_BLOCKS.degree[b];
        for (std::size_t part = base; part < base + BLOCK_CHECKS; part += N) {
            std::array<F, MAX_DEGREE> slot;
            for (std::size_t k = 0; k < degree; ++k) slot[k] = load<F>(&t[part + k * BLOCK_CHECKS]);
            F prefix = splat<F>(1.0f);
            for (std::size_t j = 0; j < degree; ++j) {
                F p = prefix;
                for (std::size_t k = j + 1; k < degree; ++k) p *= slot[k];
                prefix *= slot[j];
                p = clamped(p, MAX_PRODUCT);
                store(&x[part + j * BLOCK_CHECKS], 2.0f * p / (1.0f - p));
            }
        }
        base += degree * BLOCK_CHECKS;
    }
    for (i = 0; i + QUAD * W <= LANES; i += QUAD * W) {
        const auto p = quad_of([&](std::size_t k) { return load<FW>(&x[i + k * W]); });
        store_quad(m + i, evaluate<Elementwise::log1p>(p));
    }
    for (; i + W <= LANES; i += W) store(m + i, evaluate<Elementwise::log1p>(load<FW>(&x[i])));
    for (; i < LANES; i += N) store(m + i, evaluate<Elementwise::log1p>(load<F>(&x[i])));
}

void check_messages_baseline(const float* lane_posterior, float* m) {
    check_messages_body<4, 4>(lane_posterior, m);
}
void tanh_baseline(std::span<const float> in, std::span<float> out) {
    map_floats<Elementwise::tanh, 4>(in, out);
}
void log1p_baseline(std::span<const float> in, std::span<float> out) {
    map_floats<Elementwise::log1p, 4>(in, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QV_AVX2 __attribute__((target("avx2")))
#define QV_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw")))
#else
// Elsewhere the x86 kernels are second baseline builds that never run.
#define QV_AVX2
#define QV_AVX512
#endif
using detail::have_avx2;
using detail::have_avx512;
QV_AVX2 void check_messages_avx2(const float* lane_posterior, float* m) {
    check_messages_body<8, 8>(lane_posterior, m);
}
QV_AVX2 void tanh_avx2(std::span<const float> in, std::span<float> out) {
    map_floats<Elementwise::tanh, 8>(in, out);
}
QV_AVX2 void log1p_avx2(std::span<const float> in, std::span<float> out) {
    map_floats<Elementwise::log1p, 8>(in, out);
}
// Sixteen floats to a register for tanh and log1p: half the instructions of the AVX2 kernels.
QV_AVX512 void check_messages_avx512(const float* lane_posterior, float* m) {
    check_messages_body<8, 16>(lane_posterior, m);
}
QV_AVX512 void tanh_avx512(std::span<const float> in, std::span<float> out) {
    map_floats<Elementwise::tanh, 16>(in, out);
}
QV_AVX512 void log1p_avx512(std::span<const float> in, std::span<float> out) {
    map_floats<Elementwise::log1p, 16>(in, out);
}
#undef QV_AVX2
#undef QV_AVX512
#undef QV_INLINE

void check_messages(const float* lane_posterior, float* m) {
    if (have_avx512()) return check_messages_avx512(lane_posterior, m);
    have_avx2() ? check_messages_avx2(lane_posterior, m) : check_messages_baseline(lane_posterior, m);
}

}  // namespace

const std::array<BitRow174, LDPC_K>& generator_rows() {
    // A function-local static is built exactly once; concurrent first callers wait for it.
    static const std::array<BitRow174, LDPC_K> rows = build_generator_rows();
    return rows;
}

int ldpc_parity_errors(std::span<const float, LDPC_N> values) {
    int violated = 0;
    for (std::size_t c = 0; c < LDPC_M; ++c) {
        bool parity = false;
        for (std::size_t e = TANNER.check_start[c]; e < TANNER.check_start[c + 1]; ++e)
            parity ^= values[TANNER.edge_bit[e]] > 0.0f;
        violated += parity ? 1 : 0;
    }
    return violated;
}

void ldpc_tanh(std::span<const float> x, std::span<float> out) {
    if (out.size() != x.size()) throw std::invalid_argument("ldpc_tanh: output size differs from input size");
    if (have_avx512()) return tanh_avx512(x, out);
    have_avx2() ? tanh_avx2(x, out) : tanh_baseline(x, out);
}

void ldpc_log1p(std::span<const float> x, std::span<float> out) {
    if (out.size() != x.size())
        throw std::invalid_argument("ldpc_log1p: output size differs from input size");
    if (have_avx512()) return log1p_avx512(x, out);
    have_avx2() ? log1p_avx2(x, out) : log1p_baseline(x, out);
}

std::optional<Codeword174> ldpc_decode(std::span<const float, LDPC_N> llr, int max_iterations,
                                       BpStall stall, float* posterior_sum) {
    // Internally a positive value means bit 0.
    std::array<float, LDPC_N> lambda;
    for (std::size_t b = 0; b < LDPC_N; ++b) lambda[b] = -llr[b];

    // Per lane of CHECK_BLOCKS: the check-to-bit message and the posterior of the lane's bit.
    std::array<float, LANES> m{};
    std::array<float, LANES> lane_posterior;
    std::array<float, LDPC_N + 1> posterior;
    posterior[PHANTOM_BIT] = std::numeric_limits<float>::infinity();
    Codeword174 hard;
    int fewest_unsatisfied = LDPC_M + 1;
    int fewest_at = 0;

    for (int iteration = 0;; ++iteration) {
        bool any_one = false;
        for (std::size_t b = 0; b < LDPC_N; ++b) {
            const auto& lanes = CHECK_BLOCKS.bit_lanes[b];
            posterior[b] = lambda[b] + m[lanes[0]] + m[lanes[1]] + m[lanes[2]];
            hard[b] = posterior[b] < 0.0f ? 1 : 0;
            any_one |= hard[b] != 0;
        }
        if (posterior_sum != nullptr) {
            for (std::size_t b = 0; b < LDPC_N; ++b) posterior_sum[b] -= posterior[b];
        }
        for (std::size_t i = 0; i < LANES; ++i) lane_posterior[i] = posterior[CHECK_BLOCKS.lane_bit[i]];
        // All-zero decisions satisfy every check but are never a useful decode.
        const int unsatisfied = unsatisfied_checks(lane_posterior.data());
        if (unsatisfied == 0) return any_one ? std::optional<Codeword174>(hard) : std::nullopt;
        if (stall.iterations > 0) {
            if (unsatisfied < fewest_unsatisfied) {
                fewest_unsatisfied = unsatisfied;
                fewest_at = iteration;
            } else {
                const bool far = stall.far_iterations > 0 && fewest_unsatisfied >= stall.far_checks;
                if (iteration - fewest_at >= (far ? stall.far_iterations : stall.iterations)) return std::nullopt;
            }
        }
        if (iteration >= max_iterations) return std::nullopt;

        check_messages(lane_posterior.data(), m.data());
    }
}

namespace {

// The best codewords seen so far, sorted by cost; equal costs keep arrival order, so the
// list equals the head of a stable sort of every candidate by cost.
class BestCandidates {
public:
    explicit BestCandidates(std::size_t capacity) : capacity_(capacity) { entries_.reserve(capacity); }

    // A candidate whose partial cost reaches this cannot enter, so its walk may stop there
    // (while the list is not full this is infinity, and an infinite partial cost is final).
    float limit() const { return limit_; }

    bool wants(float cost) const { return entries_.size() < capacity_ || cost < limit_; }

    // Only for a cost that wants() accepts.
    void add(float cost, const BitRow174& diff) {
        auto at = std::upper_bound(entries_.begin(), entries_.end(), cost,
                                   [](float c, const Entry& e) { return c < e.cost; });
        if (entries_.size() == capacity_) entries_.pop_back();
        entries_.insert(at, Entry{cost, diff});
        if (entries_.size() == capacity_) limit_ = entries_.back().cost;
    }

    struct Entry {
        float cost;
        BitRow174 diff;  // candidate XOR hard decisions
    };
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::size_t capacity_;
    std::vector<Entry> entries_;
    float limit_ = std::numeric_limits<float>::infinity();
};

// Costs of candidate codewords: the sum of the reliabilities at the set bits of a
// candidate's difference from the hard decisions, in ascending bit order. That exact walk is
// a chain of dependent additions, so a quick estimate from per-byte partial sums rejects most
// candidates first; the two roundings differ by far less than ESTIMATE_MARGIN.
class CostMeter {
public:
    explicit CostMeter(const std::array<float, LDPC_N>& reliability) : reliability_(reliability) {
        // A byte's sums are its low-nibble sums plus its high-nibble sums.
        for (std::size_t byte = 0; byte < BYTES; ++byte) {
            std::array<std::array<float, 16>, 2> nibble_sums{};
            for (std::size_t half = 0; half < 2; ++half) {
                for (unsigned bits = 1; bits < 16; ++bits) {
                    const std::size_t k =
                        byte * 8 + half * 4 + static_cast<std::size_t>(std::countr_zero(bits));
                    nibble_sums[half][bits] =
                        nibble_sums[half][bits & (bits - 1)] + (k < LDPC_N ? reliability[k] : 0.0f);
                }
            }
            for (std::size_t high = 0; high < 16; ++high)
                for (std::size_t low = 0; low < 16; ++low)
                    byte_sums_[byte][high * 16 + low] = nibble_sums[1][high] + nibble_sums[0][low];
        }
    }

    // The exact cost when it is below `limit`, otherwise some value not below `limit`.
    // Partial sums of non-negative terms never decrease, so the walk stops at `limit`.
    float cost_until(const BitRow174& diff, float limit) const {
        if (estimate(diff) > limit * (1.0f + ESTIMATE_MARGIN) + TINY)
            return std::numeric_limits<float>::infinity();
        float sum = 0.0f;
        for (std::size_t w = 0; w < diff.size(); ++w) {
            for (std::uint64_t bits = diff[w]; bits != 0; bits &= bits - 1) {
                sum += reliability_[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
                if (sum >= limit) return sum;
            }
        }
        return sum;
    }

private:
    static constexpr std::size_t BYTES = (LDPC_N + 7) / 8;
    // Both sums of at most 174 terms lie within 174 units of rounding (about 1.04e-5) of the
    // true sum; the absolute slack covers subnormal reliabilities.
    static constexpr float ESTIMATE_MARGIN = 1e-4f;
    static constexpr float TINY = 1e-30f;

    // Four independent sums, so that the lookups of one candidate overlap.
    float estimate(const BitRow174& diff) const {
        auto part = [&](std::size_t byte) {
            return byte_sums_[byte][static_cast<std::uint8_t>(diff[byte / 8] >> (8 * (byte % 8)))];
        };
        static_assert(BYTES == 22);
        const float a = ((part(0) + part(4)) + (part(8) + part(12))) + (part(16) + part(20));
        const float b = ((part(1) + part(5)) + (part(9) + part(13))) + (part(17) + part(21));
        const float c = ((part(2) + part(6)) + (part(10) + part(14))) + part(18);
        const float d = ((part(3) + part(7)) + (part(11) + part(15))) + part(19);
        return (a + b) + (c + d);
    }

    const std::array<float, LDPC_N>& reliability_;
    std::array<std::array<float, 256>, BYTES> byte_sums_;
};

// Visits base XOR every combination of `count` rows taken from rows[first..90], in
// ascending lexicographic order of row numbers.
template <class Visit>
void flip_rows(const std::array<BitRow174, LDPC_K>& rows, std::size_t first, int count, const BitRow174& base,
               Visit& visit) {
    for (std::size_t i = first; i + static_cast<std::size_t>(count) <= LDPC_K; ++i) {
        const BitRow174 flipped = base ^ rows[i];
        if (count == 1)
            visit(flipped);
        else
            flip_rows(rows, i + 1, count - 1, flipped, visit);
    }
}

// First pivot of the order-3 search (only the 48 least reliable pivots), and of the
// order-3 and order-4 searches above order 3 (the 30 least reliable).
constexpr std::size_t ORDER3_FIRST_PIVOT = 43;
constexpr std::size_t DEEP_FIRST_PIVOT = 61;

std::size_t candidate_count(int order) {
    auto choose = [](std::size_t n, std::size_t k) {
        std::size_t r = 1;
        for (std::size_t i = 0; i < k; ++i) r = r * (n - i) / (i + 1);
        return r;
    };
    std::size_t n = 1;
    if (order >= 1) n += LDPC_K;
    if (order >= 2) n += choose(LDPC_K, 2);
    if (order == 3) n += choose(LDPC_K - ORDER3_FIRST_PIVOT, 3);
    if (order >= 4) n += choose(LDPC_K - DEEP_FIRST_PIVOT, 3) + choose(LDPC_K - DEEP_FIRST_PIVOT, 4);
    return n;
}

}  // namespace

std::optional<OsdResult> osd_decode(std::span<const float, LDPC_N> llr, int order, int max_checks,
                                    const OsdAccept& accept) {
    if (max_checks <= 0) return std::nullopt;

    // NaN soft values carry no information: reliability 0, hard decision 0.
    std::array<float, LDPC_N> reliability;
    BitRow174 hard{};
    float total = 0.0f;
    for (std::size_t i = 0; i < LDPC_N; ++i) {
        reliability[i] = std::isnan(llr[i]) ? 0.0f : std::fabs(llr[i]);
        total += reliability[i];
        if (llr[i] > 0.0f) set_bit(hard, i);
    }

    // Most reliable first; equal reliabilities in ascending position order.
    std::array<std::uint8_t, LDPC_N> by_reliability;
    std::iota(by_reliability.begin(), by_reliability.end(), std::uint8_t{0});
    std::sort(by_reliability.begin(), by_reliability.end(), [&](std::uint8_t a, std::uint8_t b) {
        return reliability[a] > reliability[b] || (reliability[a] == reliability[b] && a < b);
    });

    // Gauss-Jordan elimination: afterwards row w has a 1 at pivot[w] and 0 at every other pivot.
    std::array<BitRow174, LDPC_K> rows = generator_rows();
    std::array<std::uint8_t, LDPC_K> pivot;
    std::size_t w = 0;
    for (std::size_t n = 0; n < LDPC_N && w < LDPC_K; ++n) {
        const std::size_t position = by_reliability[n];
        std::size_t r = w;
        while (r < LDPC_K && !test_bit(rows[r], position)) ++r;
        if (r == LDPC_K) continue;  // depends on earlier pivots
        std::swap(rows[r], rows[w]);
        // Branch-free, as whether a row holds the bit is close to a coin toss; row w clears
        // itself in the loop and is put back after it.
        const BitRow174 pivot_row = rows[w];
        const std::size_t word = position / 64, shift = position % 64;
        for (auto& row : rows) {
            const std::uint64_t mask = std::uint64_t{0} - ((row[word] >> shift) & 1u);
            row[0] ^= pivot_row[0] & mask;
            row[1] ^= pivot_row[1] & mask;
            row[2] ^= pivot_row[2] & mask;
        }
        rows[w] = pivot_row;
        pivot[w++] = static_cast<std::uint8_t>(position);
    }
    if (w < LDPC_K) return std::nullopt;

    // The order-0 codeword agrees with the hard decisions at every pivot.
    BitRow174 c0{};
    for (std::size_t r = 0; r < LDPC_K; ++r)
        if (test_bit(hard, pivot[r])) c0 = c0 ^ rows[r];

    BestCandidates best(std::min(static_cast<std::size_t>(max_checks), candidate_count(order)));
    const CostMeter meter(reliability);
    auto visit = [&](const BitRow174& diff) {
        const float cost = meter.cost_until(diff, best.limit());
        if (best.wants(cost)) best.add(cost, diff);
    };
    const BitRow174 d0 = c0 ^ hard;
    visit(d0);
    if (order >= 1) flip_rows(rows, 0, 1, d0, visit);
    if (order >= 2) flip_rows(rows, 0, 2, d0, visit);
    if (order >= 3) flip_rows(rows, order == 3 ? ORDER3_FIRST_PIVOT : DEEP_FIRST_PIVOT, 3, d0, visit);
    if (order >= 4) flip_rows(rows, DEEP_FIRST_PIVOT, 4, d0, visit);

    for (const auto& entry : best.entries()) {
        const BitRow174 word = entry.diff ^ hard;
        if ((word[0] | word[1] | word[2]) == 0) continue;  // the all-zero word is never a decode
        Codeword174 codeword;
        for (std::size_t k = 0; k < LDPC_N; ++k) codeword[k] = test_bit(word, k) ? 1 : 0;
        if (accept(codeword)) return OsdResult{codeword, total == 0.0f ? 1.0f : entry.cost / total};
    }
    return std::nullopt;
}

}  // namespace qv
