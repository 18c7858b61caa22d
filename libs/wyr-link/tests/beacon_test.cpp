/*
 * Mixes modulated beacons into sample blocks and checks what detect_beacons gets back out of them.
 * Most tests go the same way: fill a block with silence or seeded noise, add one of two fixed
 * messages at a chosen frequency and sample with with_beacon, then search. The rest damage, cut or
 * misplace the beacon, or look at its waveform and tones without the detector.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "link_test_signals.hpp"
#include "wyr/link/beacon.hpp"

using namespace wyr::link;
using namespace wyr::link::test;

namespace {

const BeaconMsg kCall{BeaconType::Call, -12, 4, 0, "G4XYZ", "K1ABC"};
const BeaconMsg kCq{BeaconType::Cq, 0, 5, 0, "K1ABC", "FN42"};

// Takes the block by value, so one silent block can serve several calls. The beacon is added, not
// written over, which lets two overlap, and what runs past the block's end is dropped. The message
// must be encodable, as the result is dereferenced unchecked.
std::vector<float> with_beacon(std::vector<float> block, const BeaconMsg& m, double f0, std::size_t at, float gain = 1.0f) {
    const auto beacon = *modulate_beacon(m, f0);
    for (std::size_t i = 0; i < beacon.size() && at + i < block.size(); ++i) block[at + i] += gain * beacon[i];
    return block;
}

}  // namespace

TEST(LinkBeacon, IsFoundWithinHalfAHertzAnd25Samples) {
    std::vector<float> block(17 * 12000, 0.0f);
    add_noise(block, 0.01, 1);
    block = with_beacon(block, kCall, 1200.0, 12000);
    const auto found = detect_beacons(block, 0, 36000, 6);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, kCall);
    EXPECT_NEAR(found[0].freq_hz, 1200.0, 0.5);
    EXPECT_NEAR(static_cast<double>(found[0].start_sample), 12000.0, 25.0);
    EXPECT_GT(found[0].snr_db, 10.0);
}

TEST(LinkBeacon, DecodesInNoiseAndReportsItsSnr) {
    // Noise of rms 1 in 6000 Hz and a beacon of amplitude 0.35: about -8.3 dB in 2500 Hz.
    std::vector<float> block(16 * 12000, 0.0f);
    add_noise(block, 1.0, 2);
    block = with_beacon(block, kCq, 1700.0, 24000, 0.5f);
    const auto found = detect_beacons(block, 0, 36000, 6);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, kCq);
    // Sine power is 0.35 squared over 2, or 0.06125. The noise power of 1 over 6000 Hz leaves
    // 0.4167 in 2500 Hz, and the ratio 0.147 is -8.3 dB.
    const double expected = 10.0 * std::log10(0.35 * 0.35 / 2.0 / (2500.0 / 6000.0));
    EXPECT_NEAR(found[0].snr_db, expected, 2.0);
}

TEST(LinkBeacon, TwoStationsAtOnceAndOneBeaconFoundTwiceCountOnce) {
    std::vector<float> block(17 * 12000, 0.0f);
    add_noise(block, 0.01, 3);
    block = with_beacon(block, kCall, 900.0, 6000);
    block = with_beacon(block, kCq, 2000.0, 9000);
    const auto found = detect_beacons(block, 0, 36000, 6);
    ASSERT_EQ(found.size(), 2u);
    // The order of the two detections is left open; this only rules out one message reported
    // twice.
    EXPECT_NE(found[0].message, found[1].message);

    // The same beacon twice, far apart in frequency: two candidates, one detection.
    std::vector<float> twice(17 * 12000, 0.0f);
    twice = with_beacon(twice, kCall, 800.0, 6000);
    twice = with_beacon(twice, kCall, 1800.0, 6000);
    EXPECT_EQ(detect_beacons(twice, 0, 36000, 6).size(), 1u);
}

TEST(LinkBeacon, ShortSilentOrBrokenBlocksGiveNothing) {
    const auto beacon = *modulate_beacon(kCall, 1200.0);
    EXPECT_TRUE(detect_beacons(std::span(beacon).first(kMinBeaconBlock - 1), 0, 36000, 6).empty());
    // From 57600 samples on it searches; a beacon cut after 21 of its data symbols does not
    // decode (one cut after 36 would: those carry every information bit).
    std::vector<float> cut(beacon.begin(), beacon.begin() + 14400 + 21 * 1200);
    // The 12 sync and 21 data symbols make 39600 samples. Zeros fill the block up to the minimum,
    // so the length check passes and it is the decoding that has to fail.
    cut.resize(kMinBeaconBlock, 0.0f);
    EXPECT_TRUE(detect_beacons(cut, 0, 36000, 6).empty());
    EXPECT_TRUE(detect_beacons(std::vector<float>(200000, 0.0f), 0, 36000, 6).empty());
    std::vector<float> nan(100000, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(detect_beacons(nan, 0, 36000, 6).empty());
    // Out-of-band base frequency and a search window that excludes the start.
    std::vector<float> block(17 * 12000, 0.0f);
    EXPECT_TRUE(detect_beacons(with_beacon(block, kCall, 400.0, 12000), 0, 36000, 6).empty());
    // The beacon fits whole in the block, 60000 + 115200 of 204000 samples, so only its start
    // beyond 36000 keeps it from being found.
    EXPECT_TRUE(detect_beacons(with_beacon(block, kCall, 1200.0, 60000), 0, 36000, 6).empty());
    EXPECT_TRUE(detect_beacons(with_beacon(block, kCall, 1200.0, 12000), 36000, 0, 6).empty());
    // A clipped beacon with the odd NaN still decodes.
    auto clipped = with_beacon(block, kCall, 1200.0, 12000, 10.0f);
    // With gain 10 the amplitude is 7, so clamping to 1 leaves nearly a square wave. The infinity
    // goes in afterwards, because the clamp would turn it into 1.
    for (float& v : clipped) v = std::clamp(v, -1.0f, 1.0f);
    clipped[20000] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(detect_beacons(clipped, 0, 36000, 6).size(), 1u);
}

TEST(LinkBeacon, AStartBeforeTheBlockIsReportedAsZero) {
    const auto beacon = *modulate_beacon(kCall, 1000.0);
    // Dropping 50 samples puts the true start at -50. That is a small part of a 1200-sample
    // symbol, so the message still decodes.
    std::vector<float> block(beacon.begin() + 50, beacon.end());
    block.resize(16 * 12000, 0.0f);
    const auto found = detect_beacons(block, 0, 36000, 6);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].start_sample, 0u);
}

TEST(LinkBeacon, WaveformRampsAndTones) {
    const auto beacon = *modulate_beacon(kCall, 1200.0);
    ASSERT_EQ(beacon.size(), kBeaconSamples);
    EXPECT_EQ(beacon[0], 0.0f);
    EXPECT_LT(std::fabs(beacon[1]), 0.01f);
    EXPECT_LT(std::fabs(beacon.back()), 0.01f);
    float peak = 0.0f;
    for (const float v : beacon) peak = std::max(peak, std::fabs(v));
    // 0.7 is the amplitude at gain 1; the SNR test relies on it when gain 0.5 gives 0.35.
    EXPECT_NEAR(peak, 0.7f, 1e-3f);
    const auto tones = *beacon_tones(kCall);
    EXPECT_TRUE(std::equal(kBeaconSync.a.begin(), kBeaconSync.a.end(), tones.begin()));
    // 12 sync tones, then 72 data tones, put the second sync group at 84, the last 12 of 96.
    EXPECT_TRUE(std::equal(kBeaconSync.b.begin(), kBeaconSync.b.end(), tones.begin() + 84));
    // Locator fields end at R, so XX99 cannot be encoded and no waveform comes back.
    EXPECT_FALSE(modulate_beacon({BeaconType::Cq, 0, 5, 0, "K1ABC", "XX99"}, 1200.0));
}
