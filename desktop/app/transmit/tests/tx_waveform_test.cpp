/*
 * Checks the samples a transmission plays: their level, their length, the half second of silence
 * in front and the place where the signal ends. Lengths are written as sample counts worked out
 * from rate and duration, so a change of timing shows as a wrong number. The last test covers the
 * log line that describes a plan, including its passband warning.
 */
#include "tx_waveform.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace wyr::transmit {
namespace {

// Levels outside 0 to 100 are clamped first: 150 gives the same 0.98 as 100, and -5 gives silence,
// not an inverted signal.
TEST(TxAmplitude, IsTheClampedLevelTimes098) {
    EXPECT_FLOAT_EQ(tx_amplitude(100), 0.98f);
    EXPECT_FLOAT_EQ(tx_amplitude(150), 0.98f);
    EXPECT_FLOAT_EQ(tx_amplitude(50), 0.49f);
    EXPECT_FLOAT_EQ(tx_amplitude(-5), 0.0f);
}

TEST(TuneCarrier, IsClampedToHalfASecondAndTenSecondsAfterItsLeadIn) {
    const std::uint32_t rate = 12000;
    // 0.1 s is raised to 0.5 s, 6000 samples at 12000 Hz, and 60 s is cut to 10 s, 120000 samples.
    // The other 6000 are the lead-in, which isn't counted in the limits.
    EXPECT_EQ(tune_carrier(1000, 0.5f, 0.1, rate).size(), 6000u + 6000u);
    EXPECT_EQ(tune_carrier(1000, 0.5f, 60, rate).size(), 6000u + 120000u);
    const auto carrier = tune_carrier(1000, 0.5f, 1, rate);
    for (std::size_t i = 0; i < 6000; ++i) ASSERT_EQ(carrier[i], 0.0f) << i;
    // Rises over 20 ms (240 samples), full in the middle, falls over the last 20 ms.
    EXPECT_LT(peak_of(std::span(carrier).subspan(6000, 24)), 0.05f);
    // Twelve samples are one whole period of 1000 Hz at this rate, so the window holds a crest
    // wherever it begins.
    EXPECT_NEAR(peak_of(std::span(carrier).subspan(12000 - 12, 12)), 0.5f, 0.01f);
    // The bound is 0.5 * 2 / 240, about 0.004: the carrier has faded to nearly nothing by its last
    // sample.
    EXPECT_LT(std::fabs(carrier.back()), 0.5f * 2.0f / 240.0f);
}

TEST(TxWaveform, AMessageFillsOneSlotWithItsSignalHalfASecondIn) {
    TxRequest request;
    request.message = "CQ K1ABC FN42";
    request.freq_hz = 1500;
    request.level = 100;
    const auto ft8 = tx_waveform(request, 12000);
    ASSERT_TRUE(ft8.ok()) << ft8.error().text;
    // 15 s at 12000 Hz. The FT4 slot below is 7.5 s at 48000 Hz, 360000 samples.
    ASSERT_EQ(ft8.value().size(), 180000u);
    EXPECT_EQ(peak_of(std::span(ft8.value()).first(6000)), 0.0f);
    EXPECT_NEAR(peak_of(ft8.value()), 0.98f, 0.01f);
    request.ft4 = true;
    const auto ft4 = tx_waveform(request, 48000);
    ASSERT_TRUE(ft4.ok());
    EXPECT_EQ(ft4.value().size(), 360000u);

    request.message = "CQ K1ABC/QRP FN42 EXTRA WORDS";
    const auto refused = tx_waveform(request, 12000);
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(refused.error().text.empty());
    request.message = "CQ K1ABC FN42";
    EXPECT_FALSE(tx_waveform(request, 1000).ok()) << "a rate no sound card plays";
}

TEST(TxSignalEnd, IsWhereTheSignalEndsAndOnlySilenceFollows) {
    struct Case {
        bool ft4;
        std::optional<double> tune_s;
        std::uint32_t rate;
        std::size_t end;
    };
    // Each end is the half-second lead-in plus the signal. FT8 sends 79 symbols of 0.16 s, which
    // is 1920 samples at 12000 Hz and 7056 at 44100 Hz. The FT4 figure is 5.04 s at 48000 Hz, and
    // the tune carrier is 2 s.
    const Case cases[] = {
        {false, std::nullopt, 12000, 6000 + 79 * 1920},  // 13.14 s
        {false, std::nullopt, 44100, 22050 + 79 * 7056},
        {true, std::nullopt, 48000, 24000 + 241920},  // 5.54 s
        {false, 2.0, 48000, 24000 + 96000},
    };
    for (const Case& c : cases) {
        TxRequest request;
        request.message = "CQ K1ABC FN42";
        request.freq_hz = 1500;
        request.level = 100;
        request.ft4 = c.ft4;
        request.tune_s = c.tune_s;
        const auto samples = tx_waveform(request, c.rate);
        ASSERT_TRUE(samples.ok());
        const std::size_t end = tx_signal_end(request, c.rate, samples.value().size());
        EXPECT_EQ(end, c.end) << c.rate;
        // The last 10 ms before the end must hold sound and everything after it silence. Together
        // the two checks pin the end from both sides: one that is too late fails here, one that is
        // too early fails on the next line.
        EXPECT_GT(peak_of(std::span(samples.value()).first(end).last(c.rate / 100)), 0.0f) << c.rate;
        EXPECT_EQ(peak_of(std::span(samples.value()).subspan(end)), 0.0f) << c.rate;
    }
}

TEST(PlanLogLine, NamesThePlanAndWarnsOutsideTheUsualPassband) {
    TxRequest request;
    request.message = "CQ K1ABC FN42";
    request.freq_hz = 1500.4;
    request.level = 80;
    request.ptt = "cat";
    // The 14000, 500 and 0 in the middle are the asked time, the signal's start and its lateness,
    // as the expected text shows. The request sets no PTT delay, so the 200 ms in the line is the
    // default.
    const TxSlotPlan plan{15000, 0, 0, 14000, 500, 0, 0};
    EXPECT_EQ(
        plan_log_line(request, 0.7843f, {"pulse", 48000, 2}, plan),
        "plan: 'CQ K1ABC FN42' at 1500 Hz, level 80% (peak 0.78), device 'pulse' 48000 Hz 2 ch, ptt=cat "
        "delay 200 ms; asked 14000 ms into a slot, signal starts 500 ms into its slot (+0 ms from exact)");
    // Both limits belong to the passband: 300 and 2500 Hz give no warning, while 299 and 2500.5 Hz
    // do.
    const struct {
        double hz;
        bool warned;
    } edges[] = {{2500, false}, {300, false}, {2500.5, true}, {299, true}};
    for (const auto& e : edges) {
        request.freq_hz = e.hz;
        EXPECT_EQ(plan_log_line(request, 0, {}, plan).ends_with("SSB filters cut the signal"), e.warned)
            << e.hz;
    }
    // The message is still set, but the tune carrier takes precedence and names the plan. A signal
    // at 1200 ms is 700 ms later than the exact 500.
    request.tune_s = 5;
    EXPECT_TRUE(plan_log_line(request, 0, {}, {15000, 0, 0, 1200, 1200, 700, 0}).starts_with("plan: 'tune'"));
    EXPECT_NE(plan_log_line(request, 0, {}, {15000, 0, 0, 1200, 1200, 700, 0}).find("(+700 ms from exact)"),
              std::string::npos);
}

}  // namespace
}  // namespace wyr::transmit
