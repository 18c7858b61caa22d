#pragma once
// The data link's four quasi-cyclic LDPC codes (air format: both stations must hold them bit for
// bit), their systematic staircase encoder and a normalised min-sum decoder.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace wyr::link {

struct LinkCodeSpec {
    std::string_view name;
    unsigned mb = 0;  // base rows
    unsigned nb = 0;  // base columns
    unsigned z = 0;   // lifting size
    // mb rows of nb shifts; -1 is an all-zero block.
    std::span<const std::int32_t> base;
};

// An expanded code, immutable once built.
struct LinkLdpcCode {
    LinkCodeSpec spec;
    unsigned n = 0;  // codeword bits
    unsigned k = 0;  // information bits
    // Variable index of each edge, edges numbered in check order.
    std::vector<std::uint32_t> edge_variable;
    // mb * z + 1 offsets into the edges: check c owns [check_start[c], check_start[c + 1]).
    std::vector<std::uint32_t> check_start;
    // Per variable, its edge numbers in increasing order, flattened behind variable_start.
    std::vector<std::uint32_t> variable_start;
    std::vector<std::uint32_t> variable_edges;
};

struct LinkLdpcResult {
    std::vector<std::uint8_t> bits;  // n hard decisions
    bool ok = false;                 // every parity check holds
    unsigned iterations = 0;
};

LinkLdpcCode build_link_code_graph(const LinkCodeSpec& spec);

// Built once, on first use from any thread, and shared read-only afterwards.
const LinkLdpcCode& bcn_code();
const LinkLdpcCode& hdr_code();
const LinkLdpcCode& r12_code();
const LinkLdpcCode& r34_code();

// Exactly k information bits ("information length" otherwise); the k bits, then the parity.
std::vector<std::uint8_t> link_ldpc_encode(const LinkLdpcCode& code, std::span<const std::uint8_t> info);
// Exactly n LLRs, positive favouring 0 ("llr length" otherwise).
LinkLdpcResult link_ldpc_decode(const LinkLdpcCode& code, std::span<const float> llrs, unsigned max_iterations);
// Whether the low bits of the first n bytes satisfy every check.
bool link_ldpc_checks_ok(const LinkLdpcCode& code, std::span<const std::uint8_t> bits);

}  // namespace wyr::link
