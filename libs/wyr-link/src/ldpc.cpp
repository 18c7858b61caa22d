/*
 * Builds four quasi-cyclic LDPC codes from small tables of shifts, and encodes, decodes and checks
 * codewords with them. build_link_code_graph expands a table into a sparse graph that lists the
 * connections, or edges, both by check and by variable. The encoder works from the table directly,
 * while the decoder and the parity test walk the graph. The decoder passes messages along the
 * edges between checks and variables until all parity checks hold or its iterations run out. Each
 * graph is built on first use and shared from then on.
 */
#include "wyr/link/ldpc.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "caller_fault.hpp"

namespace wyr::link {
namespace {

// Air format: the base matrices. Information columns first, each of degree three, then the
// staircase of zero shifts the encoder relies on.
constexpr std::array<std::int32_t, 8 * 16> kBcnBase = {
    0,  5,  -1, -1, -1, 0,  -1, 12, 0,  -1, -1, -1, -1, -1, -1, -1,  //
    6,  -1, -1, -1, 7,  -1, 11, -1, 0,  0,  -1, -1, -1, -1, -1, -1,  //
    -1, -1, 9,  4,  -1, -1, 13, -1, -1, 0,  0,  -1, -1, -1, -1, -1,  //
    -1, 0,  -1, -1, -1, 9,  -1, 0,  -1, -1, 0,  0,  -1, -1, -1, -1,  //
    -1, -1, 0,  11, -1, -1, -1, 14, -1, -1, -1, 0,  0,  -1, -1, -1,  //
    7,  -1, -1, -1, 2,  0,  -1, -1, -1, -1, -1, -1, 0,  0,  -1, -1,  //
    -1, 1,  -1, -1, 0,  -1, 0,  -1, -1, -1, -1, -1, -1, 0,  0,  -1,  //
    -1, -1, 1,  0,  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,  0,
};
constexpr std::array<std::int32_t, 8 * 16> kHdrBase = {
    0,  2,  -1, -1, -1, 0,  -1, -1, 0,  -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, 10, -1, 0,  -1, -1, 0,  0,  0,  -1, -1, -1, -1, -1, -1,  //
    -1, 8,  -1, 0,  -1, -1, 3,  -1, -1, 0,  0,  -1, -1, -1, -1, -1,  //
    12, -1, -1, -1, 13, -1, -1, 2,  -1, -1, 0,  0,  -1, -1, -1, -1,  //
    -1, -1, 0,  4,  -1, 9,  -1, -1, -1, -1, -1, 0,  0,  -1, -1, -1,  //
    -1, 0,  -1, 2,  -1, -1, 12, -1, -1, -1, -1, -1, 0,  0,  -1, -1,  //
    11, -1, -1, -1, 14, -1, -1, 9,  -1, -1, -1, -1, -1, 0,  0,  -1,  //
    -1, -1, 13, -1, -1, 5,  0,  -1, -1, -1, -1, -1, -1, -1, 0,  0,
};
constexpr std::array<std::int32_t, 12 * 24> kR12Base = {
    0,  17, -1, -1, -1, 0,  -1, -1, -1, -1, -1, -1, 0,  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, 11, -1, -1, -1, -1, 11, -1, -1, 0,  -1, -1, 0,  0,  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, 0,  -1, -1, -1, 7,  -1, -1, -1, -1, -1, 47, -1, 0,  0,  -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, 0,  0,  -1, -1, -1, 28, -1, -1, -1, -1, -1, 0,  0,  -1, -1, -1, -1, -1, -1, -1, -1,  //
    6,  -1, -1, -1, -1, -1, 27, -1, -1, -1, -1, 4,  -1, -1, -1, 0,  0,  -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, 41, -1, -1, -1, 0,  -1, 45, -1, -1, -1, -1, -1, -1, -1, 0,  0,  -1, -1, -1, -1, -1, -1,  //
    3,  -1, -1, -1, -1, -1, -1, 0,  -1, -1, 0,  -1, -1, -1, -1, -1, -1, 0,  0,  -1, -1, -1, -1, -1,  //
    -1, -1, -1, 10, -1, 36, -1, -1, -1, 30, -1, -1, -1, -1, -1, -1, -1, -1, 0,  0,  -1, -1, -1, -1,  //
    -1, -1, 0,  -1, -1, -1, -1, 34, -1, -1, -1, 0,  -1, -1, -1, -1, -1, -1, -1, 0,  0,  -1, -1, -1,  //
    -1, -1, -1, -1, 0,  -1, -1, -1, 0,  9,  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,  0,  -1, -1,  //
    -1, -1, -1, 46, -1, -1, -1, 35, -1, -1, 32, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,  0,  -1,  //
    -1, -1, 23, -1, 14, -1, -1, -1, -1, -1, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,  0,
};
constexpr std::array<std::int32_t, 6 * 24> kR34Base = {
    0,  25, 24, -1, 42, -1, -1, 0,  3,  -1, 28, -1, 47, -1, -1, 12, 35, -1, 0,  -1, -1, -1, -1, -1,  //
    11, -1, -1, -1, 0,  0,  27, -1, -1, 29, 19, -1, -1, 18, 34, -1, -1, 10, 0,  0,  -1, -1, -1, -1,  //
    -1, 0,  -1, 46, -1, -1, 0,  34, -1, 35, -1, -1, 0,  22, 15, -1, -1, 21, -1, 0,  0,  -1, -1, -1,  //
    -1, -1, 0,  28, 32, -1, -1, 11, 33, -1, -1, 0,  17, -1, -1, 0,  42, -1, -1, -1, 0,  0,  -1, -1,  //
    -1, 14, -1, 0,  -1, 21, -1, -1, 0,  -1, 0,  12, -1, 0,  -1, 28, -1, 0,  -1, -1, -1, 0,  0,  -1,  //
    12, -1, 46, -1, -1, 35, 5,  -1, -1, 0,  -1, 7,  -1, -1, 0,  -1, 0,  -1, -1, -1, -1, -1, 0,  0,
};

// Normalised min-sum: the factor and the message clamp are part of the decoder's tuning.
constexpr float kNormalisation = 0.8f;
constexpr float kMessageClamp = 30.0f;

// bits must hold at least code.n entries, because edge_variable refers to positions up to n - 1.
// Only the lowest bit of an entry counts.
bool all_checks_hold(const LinkLdpcCode& code, std::span<const std::uint8_t> bits) {
    const std::size_t checks = code.check_start.size() - 1;
    for (std::size_t c = 0; c < checks; ++c) {
        unsigned parity = 0;
        for (std::uint32_t e = code.check_start[c]; e < code.check_start[c + 1]; ++e) {
            parity ^= bits[code.edge_variable[e]] & 1u;
        }
        if (parity != 0) return false;
    }
    return true;
}

}  // namespace

// Each table entry stands for a z by z block: a negative one is empty, and a shift s links check m
// of the block row to position (m + s) mod z of the block column. An edge's number is its place in
// edge_variable, and variable_edges stores the same numbers, so both views can index one message
// array.
LinkLdpcCode build_link_code_graph(const LinkCodeSpec& spec) {
    LinkLdpcCode code;
    code.spec = spec;
    code.n = spec.nb * spec.z;
    code.k = (spec.nb - spec.mb) * spec.z;
    std::vector<std::vector<std::uint32_t>> per_variable(code.n);
    code.check_start.push_back(0);
    for (unsigned l = 0; l < spec.mb; ++l) {
        for (unsigned m = 0; m < spec.z; ++m) {
            for (unsigned e = 0; e < spec.nb; ++e) {
                const std::int32_t s = spec.base[l * spec.nb + e];
                if (s < 0) continue;
                // In the first BCN row, column 1 has shift 5 and z is 18, so check 14 connects to
                // variable 18 + (14 + 5) mod 18 = 19.
                const auto variable = static_cast<std::uint32_t>(spec.z * e + (m + static_cast<unsigned>(s)) % spec.z);
                per_variable[variable].push_back(static_cast<std::uint32_t>(code.edge_variable.size()));
                code.edge_variable.push_back(variable);
            }
            code.check_start.push_back(static_cast<std::uint32_t>(code.edge_variable.size()));
        }
    }
    // The loops above meet edges in check order, so they were gathered per variable first and are
    // flattened here. The leading 0 gives n + 1 offsets, so the last variable has an end as well.
    code.variable_start.push_back(0);
    for (const auto& edges : per_variable) {
        code.variable_edges.insert(code.variable_edges.end(), edges.begin(), edges.end());
        code.variable_start.push_back(static_cast<std::uint32_t>(code.variable_edges.size()));
    }
    return code;
}

// Function-local statics: C++ guarantees one builder while other first callers wait.
const LinkLdpcCode& bcn_code() {
    // 16 columns of 18 give 288 bits, and the 8 parity rows leave 144 of them for information.
    static const LinkLdpcCode code = build_link_code_graph({"BCN", 8, 16, 18, kBcnBase});
    return code;
}
const LinkLdpcCode& hdr_code() {
    static const LinkLdpcCode code = build_link_code_graph({"HDR", 8, 16, 16, kHdrBase});
    return code;
}
const LinkLdpcCode& r12_code() {
    static const LinkLdpcCode code = build_link_code_graph({"R12", 12, 24, 48, kR12Base});
    return code;
}
const LinkLdpcCode& r34_code() {
    // 24 columns of 48 give 1152 bits, as for R12, but with 6 parity rows instead of 12 the
    // information part is 864 bits, not 576.
    static const LinkLdpcCode code = build_link_code_graph({"R34", 6, 24, 48, kR34Base});
    return code;
}

// Returns the information bits followed by the parity bits. Check row i contains parity blocks i -
// 1 and i unshifted, so block i is simply the XOR of the row's information bits and block i - 1.
// The parity columns of the table are never read here, so a table without that staircase would
// yield words that fail the checks.
std::vector<std::uint8_t> link_ldpc_encode(const LinkLdpcCode& code, std::span<const std::uint8_t> info) {
    detail::require(info.size() == code.k, "information length");
    const LinkCodeSpec& spec = code.spec;
    const unsigned z = spec.z;
    const unsigned info_columns = spec.nb - spec.mb;
    std::vector<std::uint8_t> word(info.begin(), info.end());
    for (auto& bit : word) bit &= 1u;
    std::vector<std::uint8_t> previous(z, 0);
    std::vector<std::uint8_t> block(z);
    for (unsigned i = 0; i < spec.mb; ++i) {
        std::fill(block.begin(), block.end(), 0);
        for (unsigned j = 0; j < info_columns; ++j) {
            const std::int32_t e = spec.base[i * spec.nb + j];
            if (e < 0) continue;
            // For BCN, row 0 and t = 0, this combines word[0], word[23], word[90] and word[138].
            // The index stays within the information part, so parity appended to word does not
            // feed in.
            for (unsigned t = 0; t < z; ++t) block[t] ^= word[z * j + (t + static_cast<unsigned>(e)) % z];
        }
        // The staircase: each parity block adds the one before it.
        if (i > 0) {
            for (unsigned t = 0; t < z; ++t) block[t] ^= previous[t];
        }
        word.insert(word.end(), block.begin(), block.end());
        previous = block;
    }
    return word;
}

// Expects one log-likelihood ratio per bit, where a negative value reads as 1 and zero or above as
// 0. If the checks never hold, bits keeps the latest decision and iterations equals
// max_iterations.
LinkLdpcResult link_ldpc_decode(const LinkLdpcCode& code, std::span<const float> llrs, unsigned max_iterations) {
    detail::require(llrs.size() == code.n, "llr length");
    const std::size_t edges = code.edge_variable.size();
    std::vector<float> to_check(edges);
    std::vector<float> to_variable(edges, 0.0f);
    for (std::size_t e = 0; e < edges; ++e) to_check[e] = llrs[code.edge_variable[e]];

    LinkLdpcResult result;
    result.bits.resize(code.n);
    for (unsigned v = 0; v < code.n; ++v) result.bits[v] = llrs[v] < 0.0f ? 1 : 0;
    // Input that already satisfies the checks is returned as it stands, without a single
    // iteration.
    if (all_checks_hold(code, result.bits)) {
        result.ok = true;
        return result;
    }
    const std::size_t checks = code.check_start.size() - 1;
    for (unsigned d = 1; d <= max_iterations; ++d) {
        for (std::size_t c = 0; c < checks; ++c) {
            // Each edge needs the smallest magnitude among the other edges of its check. That is
            // min1 for all but the edge that supplied min1, which takes min2, so one pass over the
            // check is enough.
            float min1 = std::numeric_limits<float>::infinity();
            float min2 = min1;
            std::uint32_t min_edge = code.check_start[c];
            bool negative = false;
            for (std::uint32_t e = code.check_start[c]; e < code.check_start[c + 1]; ++e) {
                const float m = to_check[e];
                const float magnitude = std::fabs(m);
                if (magnitude < min1) {
                    min2 = min1;
                    min1 = magnitude;
                    min_edge = e;
                } else if (magnitude < min2) {
                    min2 = magnitude;
                }
                if (m < 0.0f) negative = !negative;
            }
            // Messages 2.0, -0.5 and 3.0 give min1 = 0.5, min2 = 2.0 and an odd number of
            // negatives, so the replies are -0.4, 1.6 and -0.4. Comparing with own_negative takes
            // the edge's own sign back out.
            for (std::uint32_t e = code.check_start[c]; e < code.check_start[c + 1]; ++e) {
                const bool own_negative = to_check[e] < 0.0f;
                const float magnitude = kNormalisation * (e == min_edge ? min2 : min1);
                to_variable[e] = (negative != own_negative) ? -magnitude : magnitude;
            }
        }
        for (unsigned v = 0; v < code.n; ++v) {
            float total = llrs[v];
            const std::uint32_t first = code.variable_start[v];
            const std::uint32_t last = code.variable_start[v + 1];
            for (std::uint32_t i = first; i < last; ++i) total += to_variable[code.variable_edges[i]];
            result.bits[v] = total < 0.0f ? 1 : 0;
            for (std::uint32_t i = first; i < last; ++i) {
                const std::uint32_t e = code.variable_edges[i];
                // Leaves out what this check itself contributed, so it does not get its own
                // opinion back. With an input of -0.5 and replies 1.6, -0.4 and 0.8, total is 1.5,
                // the bit is 0 and the first edge sends 1.5 - 1.6 = -0.1.
                to_check[e] = std::clamp(total - to_variable[e], -kMessageClamp, kMessageClamp);
            }
        }
        if (all_checks_hold(code, result.bits)) {
            result.ok = true;
            result.iterations = d;
            return result;
        }
    }
    result.iterations = max_iterations;
    return result;
}

bool link_ldpc_checks_ok(const LinkLdpcCode& code, std::span<const std::uint8_t> bits) {
    // Too few bits count as a failed check instead of being read past their end; entries beyond n
    // are ignored.
    if (bits.size() < code.n) return false;
    return all_checks_hold(code, bits);
}

}  // namespace wyr::link
