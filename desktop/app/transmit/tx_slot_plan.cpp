/*
 * Picks the slot and the moment a transmission starts. It starts at once only in a young slot of
 * the asked parity; otherwise it takes a later boundary, with the whole lead-in played.
 */
#include "tx_slot_plan.hpp"

#include <algorithm>

namespace wyr::transmit {

namespace {
TxSlotPlan at_boundary(std::int64_t slot_index, std::int64_t length, std::int64_t asked) {
    const std::int64_t start = slot_index * length;
    return {length, start, 0, asked, kLeadInMs, 0, start};
}
}  // namespace

TxSlotPlan plan_tx_slot(std::int64_t now_ms, bool ft4, std::optional<std::uint8_t> parity,
                        std::int64_t ptt_lead_ms) {
    const std::int64_t now = std::max<std::int64_t>(now_ms, 0);
    const std::int64_t length = ft4 ? 7500 : 15000;
    const std::int64_t limit = ft4 ? 1000 : 2000;
    const std::int64_t k = now / length;
    const std::int64_t asked = now % length;
    if (!parity) return at_boundary(k + 1, length, asked);
    if (k % 2 != (*parity & 1)) return at_boundary(k + 1, length, asked);
    if (asked > limit) return at_boundary(k + 2, length, asked);

    // FT8 at 31200 with parity 0 is 1200 ms into slot 2: skip is 500 and the signal would start at
    // 1200. A ptt_lead_ms of 300 finds no time left, so the gate opens at 31500 and the signal
    // starts at 1500.
    const std::int64_t skip = std::min(asked, kLeadInMs);
    // Keyed at the planning moment at the earliest: the signal may not come sooner than the lead.
    const std::int64_t signal_on_time = asked - skip + kLeadInMs;
    const std::int64_t missing = std::max<std::int64_t>(0, ptt_lead_ms - (signal_on_time - asked));
    const std::int64_t signal = signal_on_time + missing;
    if (signal > limit) return at_boundary(k + 2, length, asked);
    return {length, now + missing, skip, asked, signal, signal - kLeadInMs, now - asked};
}

}  // namespace wyr::transmit
