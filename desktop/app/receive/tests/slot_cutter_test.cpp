/*
 * Feeds SlotCutter with audio on a simulated clock and checks which slots it announces, hands over
 * for decoding and ends. Each table row is a script for a SimulatedInput, which pushes chunks of
 * ones; a Recorder turns the callbacks into lines for comparison. As the sound is all ones and
 * gaps are zeros, the nonzero count tells how much real audio a slot holds. At 12 kHz a
 * millisecond is 12 samples, so 13.5 s is 162000.
 */
#include "slot_cutter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace wyr {
namespace {

// 2023-11-14 22:13:30 UTC, a slot boundary of both modes.
constexpr std::int64_t kBase = 1700000010000;

// Writes what the cutter reports as short lines, times relative to kBase:
// "slot T", "job T SAMPLES NONZERO", "end T NONZERO".
class Recorder final : public SlotCutterListener {
public:
    std::vector<std::string> lines;

    void slot_started(std::uint64_t slot_ms) override { lines.push_back("slot " + relative(slot_ms)); }
    void slot_due(SlotJob job) override {
        lines.push_back("job " + relative(job.slot_ms) + " " + std::to_string(job.samples.size()) + " " +
                        std::to_string(nonzero(job.samples)));
    }
    void slot_ended(std::uint64_t slot_ms, std::span<const float> samples) override {
        lines.push_back("end " + relative(slot_ms) + " " + std::to_string(nonzero(samples)));
    }

private:
    static std::string relative(std::uint64_t slot_ms) {
        // The cast to signed lets a slot before kBase show as a negative number instead of
        // wrapping.
        return std::to_string(static_cast<std::int64_t>(slot_ms) - kBase);
    }
    static std::size_t nonzero(std::span<const float> samples) {
        return static_cast<std::size_t>(
            std::count_if(samples.begin(), samples.end(), [](float s) { return s != 0; }));
    }
};

// A sound card on a simulated clock: chunks of 12 kHz samples, each pushed with the corrected
// time at which its last sample arrived.
struct SimulatedInput {
    // The cutter keeps its state across play and jump calls, so a script can build up one
    // reception in steps.
    SlotCutter cutter;
    Recorder out;
    std::int64_t t_ms = kBase;  // time of the next sample
    bool ft4 = false;
    double decode_at_s = 13.5;

    void start_at(std::int64_t offset_ms) { t_ms = kBase + offset_ms; }
    // duration_ms of audio in chunks of chunk_ms; `jitter_ms` moves every other arrival later.
    void play(std::int64_t duration_ms, std::int64_t chunk_ms = 100, std::int64_t jitter_ms = 0) {
        // duration_ms should be a multiple of chunk_ms, since a remainder would still push a whole
        // chunk.
        for (std::int64_t played = 0; played < duration_ms; played += chunk_ms) {
            t_ms += chunk_ms;
            const std::int64_t late = (played / chunk_ms) % 2 == 1 ? jitter_ms : 0;
            // The time passed is that of the chunk's end. Jitter changes only this value, never
            // t_ms, so late arrivals do not add up.
            cutter.push(std::vector<float>(static_cast<std::size_t>(chunk_ms * 12), 1.0f), t_ms + late, ft4,
                        decode_at_s, out);
        }
    }
    // A pause in delivery (positive) or a step of the corrected clock (either sign).
    void jump(std::int64_t ms) { t_ms += ms; }
};

struct CutCase {
    const char* name;
    std::function<void(SimulatedInput&)> script;
    std::vector<std::string> expected;
};

// One test per row; the row's name becomes the test's name, so it may hold only letters and
// digits.
class SlotCutting : public ::testing::TestWithParam<CutCase> {};

TEST_P(SlotCutting, ReportsSlotsJobsAndEnds) {
    SimulatedInput input;
    GetParam().script(input);
    EXPECT_EQ(input.out.lines, GetParam().expected);
}

// In the first row sound begins at 1.5 s, so 18000 samples stay silent: 162000 - 18000 = 144000 at
// the decode point and 180000 - 18000 = 162000 at the end.
const CutCase kCases[] = {
    {"SoundFromOneAndAHalfSecondsIsDecodedWithItsSlot",
     [](SimulatedInput& in) {
         in.start_at(1500);
         in.play(15000);
     },
     {"slot 0", "job 0 162000 144000", "end 0 162000", "slot 15000"}},
    {"SoundFromTwoAndAHalfSecondsWaitsForTheNextSlot",
     [](SimulatedInput& in) {
         // 2.5 s is 30000 samples, past the late limit of 24000, so slot 0 gets no job. It gets no
         // "end" either, as that follows only a slot that was handed over.
         in.start_at(2500);
         in.play(27000);
     },
     {"slot 0", "slot 15000", "job 15000 162000 162000"}},
    {"TheFirstChunkEndingPastTheDecodePointHandsOverUpToItsEnd",
     [](SimulatedInput& in) {
         // Chunks end at 13450 and then 13550 ms, so the job holds 13550 * 12 = 162600 samples.
         in.start_at(1550);
         in.play(12000);
     },
     {"slot 0", "job 0 162600 144000"}},
    {"Ft4HandsOver70800SamplesAtFivePointNineSeconds",
     [](SimulatedInput& in) {
         in.ft4 = true;
         in.play(8000);
     },
     {"slot 0", "job 0 70800 70800", "end 0 90000", "slot 7500"}},
    {"AChunkStraddlingABoundaryFillsTheTailOfOneSlotAndTheHeadOfTheNext",
     [](SimulatedInput& in) {
         in.start_at(1000);
         in.play(13950, 50);
         // This chunk runs from 14950 to 15050 ms. Its second half fills the first 50 ms of the
         // next slot, whose job therefore has no silent sample.
         in.play(100);
         in.play(13450, 50);
     },
     {"slot 0", "job 0 162000 150000", "end 0 168000", "slot 15000", "job 15000 162000 162000"}},
    {"ArrivalJitterWithin300MsKeepsTheSamplesConsecutive",
     [](SimulatedInput& in) {
         in.start_at(1000);
         in.play(12600, 100, 250);
     },
     {"slot 0", "job 0 162000 150000"}},
    {"ATwoSecondPauseReanchorsAndLeavesItsGapSilent",
     [](SimulatedInput& in) {
         in.start_at(500);
         in.play(5000);
         // The 2 s gap and the late start of 0.5 s are silent: 13.5 - 2.5 = 11 s, or 132000
         // samples.
         in.jump(2000);
         in.play(10000);
     },
     {"slot 0", "job 0 162000 132000", "end 0 150000", "slot 15000"}},
    {"ABackwardsCorrectionAnnouncesTheSlotAgainButNeverHandsItOverTwice",
     [](SimulatedInput& in) {
         in.start_at(1000);
         in.play(14200);
         // The clock goes from 15200 back to 14600 ms, into slot 0, which was already handed over
         // and ended.
         in.jump(-600);
         in.play(13900);
     },
     {"slot 0", "job 0 162000 150000", "end 0 168000", "slot 15000", "slot 0", "slot 15000",
      "job 15000 162000 162000"}},
    {"SwitchingToFt4MidSlotStartsTheFt4SlotOfThatMoment",
     [](SimulatedInput& in) {
         in.play(5000);
         // The FT4 slot at 0 is entered 5 s in, past its limit of 1 s, so the first job is for
         // 7500.
         in.ft4 = true;
         in.play(10100);
     },
     {"slot 0", "slot 0", "slot 7500", "job 7500 70800 70800", "end 7500 90000", "slot 15000"}},
    {"ADecodePointPastTheSlotsEndNeverComes",
     [](SimulatedInput& in) {
         in.decode_at_s = 15.5;
         in.play(16000);
     },
     {"slot 0", "slot 15000"}},
    {"ASlotHandedOverWhenReceptionEndsIsPassedOnAsFarAsItGot",
     [](SimulatedInput& in) {
         in.play(14000);
         in.cutter.finish(in.out);
     },
     {"slot 0", "job 0 162000 162000", "end 0 168000"}},
};

INSTANTIATE_TEST_SUITE_P(Table, SlotCutting, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SlotGeometry, Ft8FollowsTheDecodePointAndFt4HasItsOwn) {
    const SlotGeometry ft8 = slot_geometry(false, 12.0);
    EXPECT_EQ(ft8.period_ms, 15000u);
    EXPECT_EQ(ft8.length, 180000u);
    EXPECT_EQ(ft8.decode_point_ms, 12000.0);
    // 24000 samples are 2 s for FT8, and the 12000 for FT4 are 1 s.
    EXPECT_EQ(ft8.late_limit, 24000u);
    const SlotGeometry ft4 = slot_geometry(true, 12.0);
    EXPECT_EQ(ft4.period_ms, 7500u);
    EXPECT_EQ(ft4.length, 90000u);
    EXPECT_EQ(ft4.decode_point_ms, 5900.0);
    EXPECT_EQ(ft4.late_limit, 12000u);
}

}  // namespace
}  // namespace wyr
