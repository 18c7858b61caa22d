#pragma once
// When a transmission starts: the next slot of the asked parity, or at once when the current slot
// is that parity and young enough, skipping the part of the 0.5 s lead-in that has passed.
#include <cstdint>
#include <optional>

namespace wyr::transmit {

// The signal begins this far into its slot when it starts on time.
inline constexpr std::int64_t kLeadInMs = 500;

struct TxSlotPlan {
    std::int64_t slot_len_ms = 15000;
    std::int64_t start_ms = 0;     // when the audio gate opens, corrected UTC ms
    std::int64_t skip_ms = 0;      // lead-in not played, 0..500
    std::int64_t asked_ms = 0;     // ms into the slot at the planning moment
    std::int64_t signal_ms = 0;    // ms into its slot at which the signal starts
    std::int64_t lateness_ms = 0;  // signal_ms - 500
    std::int64_t slot_start_ms = 0;

    bool operator==(const TxSlotPlan&) const = default;
};

// `now_ms` on the corrected clock (negative counts as 0). `ptt_lead_ms` is how long the radio
// must be keyed before the signal (0 without CAT keying): a start at once that leaves less
// than that before the signal opens the gate later by what is missing, as long as the signal
// still starts within the slot's first 2 s (FT4: 1 s); otherwise the start moves to the next
// slot of that parity.
TxSlotPlan plan_tx_slot(std::int64_t now_ms, bool ft4, std::optional<std::uint8_t> parity,
                        std::int64_t ptt_lead_ms = 0);

}  // namespace wyr::transmit
