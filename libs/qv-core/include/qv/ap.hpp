#pragma once
// A-priori hypotheses: parts of a 77-bit payload assumed known in advance (a CQ,
// a call to the operator, a station heard recently), which let the candidate
// decoder reach signals that belief propagation alone cannot decode.
//
// The list is built once per decoding pass and then only read, by every worker
// thread of the pass; ranking a candidate against it allocates nothing once the
// caller's scratch has grown to the list's size.
#include "qv/ldpc.hpp"
#include "qv/message.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// Half-open range [begin, end) of payload bit positions.
struct ApBitRange {
    std::uint8_t begin = 0;
    std::uint8_t end = 0;
};

// Fields of the standard message: bits 0-27 first call and 28 its suffix flag,
// 29-56 second call and 57 its suffix flag, 74-76 the message type i3.
inline constexpr std::array<ApBitRange, 2> AP_FIRST_CALL{{{0, 29}, {74, 77}}};
inline constexpr std::array<ApBitRange, 2> AP_SECOND_CALL{{{29, 58}, {74, 77}}};
inline constexpr std::array<ApBitRange, 3> AP_BOTH_CALLS{{{0, 29}, {29, 58}, {74, 77}}};

// Standard call that fills the field a hypothesis does not assume, so its text packs.
inline constexpr std::string_view AP_PLACEHOLDER_CALL = "A1AAA";

struct ApHypothesis {
    // (payload bit position 0-76, bit value 0 or 1), ascending by position.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> known_bits;
    // Shown to the user; "?" marks what is not assumed.
    std::string label;
    // Assumes no call heard on the air ("CQ ?", "<my_call> ?"): worth the
    // deeper search on any candidate, however it ranks.
    bool general = false;

    // The payload's bits at every position of `ranges`, in range order.
    static ApHypothesis from_template(const Payload77& payload, std::span<const ApBitRange> ranges,
                                      std::string label);
};

// The hypotheses of one pass, in this order: "CQ ?", "<my_call> ?", then for each
// recent call c (at most ap_calls) "CQ c ?", "? c ?", "c ? ?", "<my_call> c ?",
// then each recent pair (at most ap_pairs) "a b ?". A template that pack77
// refuses is left out. Never fails.
std::vector<ApHypothesis> build_ap_hypotheses(const CallHashes& hashes,
                                              const std::optional<std::string>& my_call,
                                              std::uint64_t ap_calls, std::uint64_t ap_pairs);

// Storage reused across rankings, so the hot path allocates nothing; one per thread.
struct ApRankScratch {
    std::vector<std::pair<float, std::size_t>> kept;  // (score, position in the list)
    std::vector<std::size_t> positions;
};

// Positions in `hypotheses` of at most ap_top hypotheses whose correlation with
// the candidate's soft values (174, positive = bit 1) is at least ap_min_score,
// best first, equal scores in list order. The span points into `scratch` and is
// valid until its next use.
std::span<const std::size_t> rank_ap_hypotheses(std::span<const ApHypothesis> hypotheses,
                                                std::span<const float, LDPC_N> soft, std::uint64_t ap_top,
                                                float ap_min_score, ApRankScratch& scratch);

}  // namespace qv
