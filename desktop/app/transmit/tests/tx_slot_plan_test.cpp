/*
 * Drives plan_tx_slot through a table of moments, modes, parities and key leads, and compares the
 * whole plan with numbers worked out by hand. Rows state times relative to an even FT8 slot or an
 * odd FT4 slot, so a row reads as "this far into the slot". The last test covers a clock before
 * 1970. Nothing here waits or reads a clock; the planner gets the time as an argument.
 */
#include "tx_slot_plan.hpp"

#include <gtest/gtest.h>

namespace wyr::transmit {
namespace {

constexpr std::int64_t kFt8 = 15000;
constexpr std::int64_t kFt4 = 7500;
// Slot 1000 of FT8 is even, 1001 odd.
constexpr std::int64_t kEven = 1000 * kFt8;

// One row: the inputs, then the expected plan. In each row signal = start + 500 - skip -
// slot_start, and lateness = signal - 500. For the cut lead: 500 + 500 - 400 = 600 ms into the
// slot, so 100 ms late. A new row must keep both sums.
struct PlanCase {
    const char* what;
    std::int64_t now;
    bool ft4;
    std::optional<std::uint8_t> parity;
    std::int64_t lead;
    // start, skip, signal, lateness, slot start
    std::int64_t start, skip, signal, lateness, slot_start;
};

TEST(PlanTxSlot, TheCasesOfTheSlotRule) {
    const PlanCase cases[] = {
        {"no parity, late in the slot: next boundary",
         kEven + 14999,
         false,
         {},
         0,
         kEven + kFt8,
         0,
         500,
         0,
         kEven + kFt8},
        {"matching parity at exactly the limit: now, the whole lead-in skipped", kEven + 2000, false, 0, 0,
         kEven + 2000, 500, 2000, 1500, kEven},
        {"one past the limit: the next slot of that parity", kEven + 2001, false, 0, 0, kEven + 2 * kFt8, 0,
         500, 0, kEven + 2 * kFt8},
        {"matching parity 300 ms in: the passed lead-in skipped, on time", kEven + 300, false, 0, 0,
         kEven + 300, 300, 500, 0, kEven},
        {"other parity: the next boundary", kEven + 100, false, 1, 0, kEven + kFt8, 0, 500, 0, kEven + kFt8},
        {"only the lowest bit of the parity counts", kEven + 100, false, 2, 0, kEven + 100, 100, 500, 0,
         kEven},
        {"FT4 slots and a 1 s limit", 2001 * kFt4 + 1000, true, 3, 0, 2001 * kFt4 + 1000, 500, 1000, 500,
         2001 * kFt4},
        {"FT4 past its limit", 2001 * kFt4 + 1001, true, 1, 0, 2003 * kFt4, 0, 500, 0, 2003 * kFt4},
        {"a boundary start leaves room for any lead",
         kEven + 100,
         false,
         {},
         500,
         kEven + kFt8,
         0,
         500,
         0,
         kEven + kFt8},
        {"a lead that fits before the signal", kEven + 300, false, 0, 200, kEven + 300, 300, 500, 0, kEven},
        {"a cut lead delays the gate by what is missing", kEven + 400, false, 0, 200, kEven + 500, 400, 600,
         100, kEven},
        {"late in the window: the gate waits the whole lead", kEven + 1700, false, 0, 300, kEven + 2000, 500,
         2000, 1500, kEven},
        {"a delay past the 2 s rule moves to the next slot", kEven + 1900, false, 0, 200, kEven + 2 * kFt8, 0,
         500, 0, kEven + 2 * kFt8},
    };
    for (const PlanCase& c : cases) {
        const TxSlotPlan plan = plan_tx_slot(c.now, c.ft4, c.parity, c.lead);
        EXPECT_EQ(plan.start_ms, c.start) << c.what;
        EXPECT_EQ(plan.skip_ms, c.skip) << c.what;
        EXPECT_EQ(plan.signal_ms, c.signal) << c.what;
        EXPECT_EQ(plan.lateness_ms, c.lateness) << c.what;
        EXPECT_EQ(plan.slot_start_ms, c.slot_start) << c.what;
        // The asked time is where `now` fell in its own slot, even if the plan moved to a later
        // one: 14999 in the first row.
        EXPECT_EQ(plan.asked_ms, c.now % (c.ft4 ? kFt4 : kFt8)) << c.what;
    }
}

TEST(PlanTxSlot, ATimeBefore1970CountsAsTheFirstSlot) {
    const TxSlotPlan plan = plan_tx_slot(-5, false, std::nullopt);
    // Time 0 is itself a boundary, yet the plan starts at 15000: without a parity, the next
    // boundary lies strictly after now.
    EXPECT_EQ(plan.start_ms, kFt8);
    EXPECT_EQ(plan.asked_ms, 0);
}

}  // namespace
}  // namespace wyr::transmit
