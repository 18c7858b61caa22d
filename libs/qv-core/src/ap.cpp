#include "qv/ap.hpp"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

std::uint8_t payload_bit(const Payload77& payload, std::size_t position) {
    return static_cast<std::uint8_t>((payload[position / 8] >> (7 - position % 8)) & 1u);
}

std::string words(std::string_view a, std::string_view b) {
    std::string text;
    text.reserve(a.size() + 1 + b.size());
    text.append(a).append(" ").append(b);
    return text;
}

std::optional<Payload77> pack_template(std::string_view text) {
    auto packed = pack77(text);
    if (!packed) return std::nullopt;
    return *packed;
}

// A template with the placeholder call must come out as a standard message
// (i3 1 or 2), whose fields are the call ranges; any other layout (a
// nonstandard or free-text own call) would put the placeholder's bits, or
// bits of no call at all, among the assumed ones.
std::optional<Payload77> pack_placeholder_template(std::string_view call) {
    auto payload = pack_template(words(call, AP_PLACEHOLDER_CALL));
    if (!payload) return std::nullopt;
    const int i3 = ((*payload)[9] >> 3) & 7;
    if (i3 != 1 && i3 != 2) return std::nullopt;
    return payload;
}

}  // namespace

ApHypothesis ApHypothesis::from_template(const Payload77& payload, std::span<const ApBitRange> ranges,
                                         std::string label) {
    ApHypothesis hypothesis;
    // A payload has 77 bits; positions beyond them are not read.
    const auto end_of = [](const ApBitRange& range) { return std::min<std::uint8_t>(range.end, 77); };
    std::size_t count = 0;
    for (const auto& range : ranges) count += range.begin < end_of(range) ? end_of(range) - range.begin : 0;
    hypothesis.known_bits.reserve(count);
    for (const auto& range : ranges) {
        for (std::uint8_t position = range.begin; position < end_of(range); ++position) {
            hypothesis.known_bits.emplace_back(position, payload_bit(payload, position));
        }
    }
    hypothesis.label = std::move(label);
    return hypothesis;
}

std::vector<ApHypothesis> build_ap_hypotheses(const CallHashes& hashes,
                                              const std::optional<std::string>& my_call,
                                              std::uint64_t ap_calls, std::uint64_t ap_pairs) {
    const auto calls = hashes.recent_calls(ap_calls);
    const auto pairs = hashes.recent_pairs(ap_pairs);

    std::vector<ApHypothesis> list;
    list.reserve(2 + 4 * calls.size() + pairs.size());
    // A template that does not pack gives no hypothesis.
    const auto add = [&list](const std::optional<Payload77>& payload, std::span<const ApBitRange> ranges,
                             std::string label) {
        if (payload) list.push_back(ApHypothesis::from_template(*payload, ranges, std::move(label)));
    };

    add(pack_placeholder_template("CQ"), AP_FIRST_CALL, "CQ ?");
    if (my_call) add(pack_placeholder_template(*my_call), AP_FIRST_CALL, *my_call + " ?");
    for (ApHypothesis& hypothesis : list) hypothesis.general = true;

    for (const auto& call : calls) {
        const auto cq = pack_template(words("CQ", call));
        add(cq, AP_BOTH_CALLS, "CQ " + call + " ?");
        add(cq, AP_SECOND_CALL, "? " + call + " ?");
        add(pack_placeholder_template(call), AP_FIRST_CALL, call + " ? ?");
        if (my_call) add(pack_template(words(*my_call, call)), AP_BOTH_CALLS, words(*my_call, call) + " ?");
    }

    for (const auto& [first, second] : pairs) {
        const auto text = words(first, second);
        add(pack_template(text), AP_BOTH_CALLS, text + " ?");
    }
    return list;
}

std::span<const std::size_t> rank_ap_hypotheses(std::span<const ApHypothesis> hypotheses,
                                                std::span<const float, LDPC_N> soft, std::uint64_t ap_top,
                                                float ap_min_score, ApRankScratch& scratch) {
    auto& kept = scratch.kept;
    auto& positions = scratch.positions;
    kept.clear();
    positions.clear();
    if (ap_top == 0) return {};

    for (std::size_t h = 0; h < hypotheses.size(); ++h) {
        const auto& known = hypotheses[h].known_bits;
        if (known.empty()) continue;
        float s = 0.0f;
        float e = 0.0f;
        for (const auto& [position, value] : known) {
            const float x = soft[position];
            s += value ? x : -x;
            e += x * x;
        }
        if (!(e > 0.0f)) continue;
        const float score = s / std::sqrt(e);
        // A NaN score fails this comparison too, so it is never kept.
        if (score >= ap_min_score) kept.emplace_back(score, h);
    }

    // Ties broken by list position give the order of a stable sort without the
    // temporary buffer std::stable_sort would allocate.
    const auto better = [](const auto& a, const auto& b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    };
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(ap_top, kept.size()));
    std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n), kept.end(), better);
    for (std::size_t i = 0; i < n; ++i) positions.push_back(kept[i].second);
    return positions;
}

}  // namespace qv
