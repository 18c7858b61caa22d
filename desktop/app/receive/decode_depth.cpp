#include "decode_depth.hpp"

#include <algorithm>
#include <array>

namespace wyr {
namespace {

struct DepthCaps {
    std::uint64_t max_candidates, passes, align_tries, osd_order, osd_candidates, ap_candidates, ap_calls, ap_pairs,
        ap_top, coherent, align_full;
};

// Step 1 is the engine's own default depth; on two loaded cores a busy slot takes about 2.9 s,
// 1.3 s and 0.7 s at steps 1, 2 and 3, and step 3 still shows about 86 % of step 1's decodes.
constexpr std::array<DepthCaps, DecodeDepth::kLightest> kSteps{{
    {250, 3, 3, 2, 60, 60, 100, 300, 8, 3, 8},
    {150, 2, 2, 2, 30, 30, 50, 100, 4, 3, 4},
    {120, 2, 1, 2, 10, 10, 30, 50, 2, 1, 2},
}};

}  // namespace

void DecodeDepth::finished(std::int64_t work_ms, std::int64_t spare_ms) {
    if (spare_ms < 0) {
        // Each step about halves the work: as many steps as it takes for this slot's work to
        // have ended in time, so that a slow machine is in time from its next slot on.
        const std::int64_t in_time_ms = work_ms + spare_ms;
        int steps = 1;
        while (step_ + steps < kLightest && (in_time_ms <= 0 || (work_ms >> steps) > in_time_ms)) ++steps;
        step_ = std::min(step_ + steps, kLightest);
        roomy_ = 0;
        return;
    }
    // A slot twice as busy would still have ended in time.
    roomy_ = spare_ms >= work_ms ? roomy_ + 1 : 0;
    if (roomy_ >= kRoomySlots && step_ > 0) {
        --step_;
        roomy_ = 0;
    }
}

qv::DecodeParams params_at_step(const qv::DecodeParams& params, int step) {
    if (step <= 0) return params;
    const DepthCaps& caps = kSteps[static_cast<std::size_t>(std::min(step, DecodeDepth::kLightest)) - 1];
    qv::DecodeParams capped = params;
    capped.max_candidates = std::min(capped.max_candidates, caps.max_candidates);
    capped.passes = std::min(capped.passes, caps.passes);
    capped.align_tries = std::min(capped.align_tries, caps.align_tries);
    capped.osd_order = std::min(capped.osd_order, caps.osd_order);
    capped.osd_candidates = std::min(capped.osd_candidates, caps.osd_candidates);
    capped.ap_candidates = std::min(capped.ap_candidates, caps.ap_candidates);
    capped.ap_calls = std::min(capped.ap_calls, caps.ap_calls);
    capped.ap_pairs = std::min(capped.ap_pairs, caps.ap_pairs);
    capped.ap_top = std::min(capped.ap_top, caps.ap_top);
    capped.coherent = std::min(capped.coherent, caps.coherent);
    capped.align_full = std::min(capped.align_full, caps.align_full);
    return capped;
}

}  // namespace wyr
