#include "qv/ldpc.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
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

bool generator_bit(std::size_t parity_row, std::size_t info_bit) {
    return (LDPC_GENERATOR[parity_row][info_bit / 8] & (0x80u >> (info_bit % 8))) != 0;
}

void set_bit(BitRow174& row, std::size_t k) { row[k / 64] |= std::uint64_t{1} << (k % 64); }

bool test_bit(const BitRow174& row, std::size_t k) { return ((row[k / 64] >> (k % 64)) & 1u) != 0; }

BitRow174 operator^(const BitRow174& a, const BitRow174& b) { return {a[0] ^ b[0], a[1] ^ b[1], a[2] ^ b[2]}; }

std::array<BitRow174, LDPC_K> build_generator_rows() {
    std::array<BitRow174, LDPC_K> rows{};
    for (std::size_t i = 0; i < LDPC_K; ++i) {
        set_bit(rows[i], i);
        for (std::size_t j = 0; j < LDPC_M; ++j)
            if (generator_bit(j, i)) set_bit(rows[i], LDPC_K + j);
    }
    return rows;
}

// True when every parity check holds for the hard decisions `hard`.
bool syndrome_clear(const Codeword174& hard) {
    for (std::size_t c = 0; c < LDPC_M; ++c) {
        std::uint8_t parity = 0;
        for (std::size_t e = TANNER.check_start[c]; e < TANNER.check_start[c + 1]; ++e)
            parity ^= hard[TANNER.edge_bit[e]];
        if (parity) return false;
    }
    return true;
}

constexpr float MAX_BIT_MESSAGE = 30.0f;
// The float nearest to 0.999999 bounds |2 atanh(P)| at about 14.4955.
constexpr float MAX_PRODUCT = 0.999999f;

// Check-to-bit messages of one check from the tanh of its bit-to-check messages; each
// product runs over the other edges in ascending order.
void update_check(const float* t, float* m, std::size_t n) {
    float prefix = 1.0f;
    for (std::size_t j = 0; j < n; ++j) {
        float p = prefix;
        for (std::size_t k = j + 1; k < n; ++k) p *= t[k];
        prefix *= t[j];
        p = std::clamp(p, -MAX_PRODUCT, MAX_PRODUCT);
        m[j] = std::log1p(2.0f * p / (1.0f - p));
    }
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

std::optional<Codeword174> ldpc_decode(std::span<const float, LDPC_N> llr, int max_iterations) {
    // Internally a positive value means bit 0.
    std::array<float, LDPC_N> lambda;
    for (std::size_t b = 0; b < LDPC_N; ++b) lambda[b] = -llr[b];

    std::array<float, EDGES> m{};  // check-to-bit messages
    std::array<float, EDGES> t;    // tanh of half the bit-to-check messages
    std::array<float, LDPC_N> posterior;
    Codeword174 hard;

    for (int iteration = 0;; ++iteration) {
        bool any_one = false;
        for (std::size_t b = 0; b < LDPC_N; ++b) {
            const auto& edges = TANNER.bit_edges[b];
            posterior[b] = lambda[b] + m[edges[0]] + m[edges[1]] + m[edges[2]];
            hard[b] = posterior[b] < 0.0f ? 1 : 0;
            any_one |= hard[b] != 0;
        }
        // All-zero decisions satisfy every check but are never a useful decode.
        if (syndrome_clear(hard)) return any_one ? std::optional<Codeword174>(hard) : std::nullopt;
        if (iteration >= max_iterations) return std::nullopt;

        for (std::size_t e = 0; e < EDGES; ++e) {
            const float q = std::clamp(posterior[TANNER.edge_bit[e]] - m[e], -MAX_BIT_MESSAGE, MAX_BIT_MESSAGE);
            t[e] = std::tanh(0.5f * q);
        }
        for (std::size_t c = 0; c < LDPC_M; ++c) {
            const std::size_t first = TANNER.check_start[c];
            update_check(&t[first], &m[first], TANNER.check_start[c + 1] - first);
        }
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
                    const std::size_t k = byte * 8 + half * 4 + static_cast<std::size_t>(std::countr_zero(bits));
                    nibble_sums[half][bits] = nibble_sums[half][bits & (bits - 1)] + (k < LDPC_N ? reliability[k] : 0.0f);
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
        if (estimate(diff) > limit * (1.0f + ESTIMATE_MARGIN) + TINY) return std::numeric_limits<float>::infinity();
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
