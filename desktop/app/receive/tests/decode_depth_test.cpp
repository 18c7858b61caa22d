/*
 * Checks how the decoding depth follows the time that slots took, and what each step does to the
 * decoder's settings. Slots are given as plain numbers, so nothing is decoded.
 */
#include "decode_depth.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace wyr {
namespace {

// A negative spare means the decode ended that long after the slot's time was up.
struct Slot {
    std::int64_t work_ms;
    std::int64_t spare_ms;
};

// Starts from a new DecodeDepth at step 0, so cases do not affect each other.
int step_after(const std::vector<Slot>& slots) {
    DecodeDepth depth;
    for (const Slot& slot : slots) depth.finished(slot.work_ms, slot.spare_ms);
    return depth.step();
}

TEST(DecodeDepth, GoesLighterAfterALateSlotAsFarAsItNeededAndDeeperAfterRoomySlotsInARow) {
    struct Case {
        const char* what;
        std::vector<Slot> slots;
        int step;
    };
    // Work plus spare is the time there was. 2900 ms of work in 1500 is 1.9 times too much and
    // costs one step, 3600 in 1300 is 2.8 times and costs two, 7000 in 1500 is 4.7 times and costs
    // three.
    const Case cases[] = {
        {"in time with little room", {{1400, 100}, {1400, 100}, {1400, 100}, {1400, 100}}, 0},
        {"a little late: one step", {{1400, -100}}, 1},
        {"half again too long: one step", {{2900, -1400}}, 1},
        {"nearly three times too long: two steps", {{3600, -2300}}, 2},
        {"far too long: the lightest", {{7000, -5500}}, 3},
        {"late again and again, down to the lightest", {{1400, -100}, {800, -50}, {500, -10}, {400, -10}}, 3},
        {"two roomy slots are not yet enough", {{1400, -100}, {400, 1000}, {400, 1000}}, 1},
        {"three roomy slots in a row step back", {{1400, -100}, {400, 1000}, {400, 1000}, {400, 1000}}, 0},
        {"a tight slot restarts the count", {{1400, -100}, {400, 1000}, {400, 1000}, {900, 500}, {400, 1000}}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(step_after(c.slots), c.step) << c.what;
}

TEST(DecodeDepth, StepsCapTheDepthCountsAndNeverDeepenThem) {
    qv::DecodeParams deep;
    deep.passes = 4;
    deep.align_tries = 5;
    deep.osd_order = 3;
    deep.osd_candidates = 120;
    deep.ap_candidates = 120;
    deep.align_full = 12;
    deep.threads = 2;
    EXPECT_EQ(params_at_step(deep, 0).passes, 4u);
    const qv::DecodeParams first = params_at_step(deep, 1);
    EXPECT_EQ(first.passes, 3u);
    EXPECT_EQ(first.osd_order, 2u);
    EXPECT_EQ(first.osd_candidates, 60u);
    EXPECT_EQ(first.threads, 2u) << "only the depth changes";
    const qv::DecodeParams lightest = params_at_step(deep, DecodeDepth::kLightest);
    EXPECT_EQ(lightest.passes, 2u);
    EXPECT_EQ(lightest.align_tries, 1u);
    EXPECT_EQ(lightest.coherent, 1u);

    // The steps are upper limits, so values already below them must stay: one pass remains one.
    qv::DecodeParams shallow;
    shallow.passes = 1;
    shallow.osd_candidates = 5;
    EXPECT_EQ(params_at_step(shallow, 2).passes, 1u);
    EXPECT_EQ(params_at_step(shallow, 2).osd_candidates, 5u);
}

}  // namespace
}  // namespace wyr
