// Golden vectors of what goes on the air. The other station regenerates all of it from its own
// copy of the codes, seeds and layouts, so none of these may move: a failure here means this
// build no longer talks to the stations already out there.
#include <gtest/gtest.h>

#include "wyr/link/beacon.hpp"
#include "wyr/link/burst_tx.hpp"
#include "wyr/link/ldpc.hpp"
#include "wyr/link/rng.hpp"

using namespace wyr::link;

namespace {

constexpr const char* kChanged = "air format changed";

// Shared by the header and burst vectors. The fields hold different non-zero values, so two
// swapped fields or a dropped one would change the encoded bits. The burst test overwrites the
// level.
BurstHeader golden_header() {
    BurstHeader h;
    h.session_id = 0xA55A;
    h.pair_check = 0xC784;
    h.sack = 0x8001;
    h.seq = 17;
    h.ack = 250;
    h.level = 3;
    h.asked = 2;
    h.snr = -5;
    h.flags = 1;
    h.payload_len = 100;
    return h;
}

std::string hex_nibbles(const std::vector<std::uint8_t>& bits) {
    std::string out;
    // Four bits make one digit, first bit highest, so 1,0,1,0 gives 'a'. Bits must be 0 or 1 or
    // the index leaves the table, and one to three left-over bits are dropped. Testing i + 3 keeps
    // the unsigned size from wrapping on an empty input.
    for (std::size_t i = 0; i + 3 < bits.size(); i += 4) {
        out += "0123456789abcdef"[bits[i] * 8 + bits[i + 1] * 4 + bits[i + 2] * 2 + bits[i + 3]];
    }
    return out;
}

}  // namespace

TEST(LinkAirFormat, Interleaver1152) {
    const auto perm = link_interleave_permutation(1152);
    std::uint64_t fnv = 1469598103934665603ull;
    for (const std::uint32_t p : perm) {
        // The bytes of each entry are taken low first by shifting, so the hash is the same on
        // hosts of either byte order. Multiplying after each XOR makes it depend on the order of
        // the entries too.
        for (int b = 0; b < 4; ++b) {
            fnv ^= (p >> (8 * b)) & 0xFFu;
            fnv *= 1099511628211ull;
        }
    }
    EXPECT_EQ(fnv, 0x682cfa8d6c28146bull) << kChanged;
    EXPECT_EQ(std::vector<std::uint32_t>(perm.begin(), perm.begin() + 8),
              (std::vector<std::uint32_t>{632, 338, 86, 453, 15, 179, 1117, 260}))
        << kChanged;
}

TEST(LinkAirFormat, TrainingWaveform) {
    const auto& t = burst_training_waveform();
    const std::pair<std::size_t, double> samples[] = {
        {0, -3.590321902320488},  {100, -2.4079132207184921}, {257, -0.85397904901351041}, {400, -19.373768720399511},
        {511, -7.4144879288618117}, {640, -6.0947775266469826}, {800, 0.036929966006827714}, {959, -10.244768541770108},
    };
    for (const auto& [i, value] : samples) EXPECT_NEAR(t[i], value, 1e-9) << kChanged << " at " << i;
    double weighted = 0.0;
    // The weights run from -6 to 6 and cover the samples between the eight pinned ones; a shifted
    // or reordered waveform changes the sum. The cast comes before the subtraction because the
    // unsigned i % 13 would wrap below zero.
    for (std::size_t i = 0; i < t.size(); ++i) weighted += t[i] * (static_cast<int>(i % 13) - 6);
    EXPECT_NEAR(weighted, 1892.269079499134, 1e-6) << kChanged;
}

TEST(LinkAirFormat, HeaderCodeword) {
    // The 64 digits are 256 coded bits, so a mismatch at digit n points at bits 4n to 4n + 3.
    const auto word = link_ldpc_encode(hdr_code(), encode_burst_header(golden_header()));
    EXPECT_EQ(hex_nibbles(word), "034ab58f0823f50002d1e0c852cb000035bcbb4d57a2d7cc1e21ca81da2ff0fc") << kChanged;
}

TEST(LinkAirFormat, OneBurstPerLevel) {
    const struct {
        std::size_t samples;
        double weighted;
        // Sample 11199 is the last of the fixed part, training plus header, and 11300 and 14000
        // lie in the payload. The shortest burst has 14080 samples, so every index exists at every
        // level. The early samples differ between levels as well, since the scaling depends on the
        // whole burst.
        std::array<double, 5> at;  // samples 1000, 5000, 11199, 11300, 14000
    } levels[] = {
        {95680, -83.2121944864, {0.0658759549, 0.110543735, -0.204850122, 0.0809066817, -0.43943724}},
        {32320, -1.1103788227, {0.0660141706, 0.236722946, -0.124043912, 0.0810764357, -0.440359265}},
        {21760, 18.7899938537, {0.065586403, -0.0391817614, -0.123614728, -0.455597013, -0.291247845}},
        {16640, 12.4639801194, {0.0661112741, 0.186360508, -0.204282358, -0.133361816, 0.440327525}},
        {16640, 9.8279194991, {0.0648767576, 0.116158336, -0.055996418, -0.297309041, -0.316921473}},
        {14080, 47.7214721721, {0.0657772273, 0.081358768, -0.287183195, 0.105234168, -0.202687129}},
    };
    std::vector<std::uint8_t> payload(100);
    // 37 is odd, so the 100 bytes are all different: 11, 48, 85 and so on, wrapping at 256.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>((i * 37 + 11) & 0xFF);
    for (std::uint8_t level = 0; level < 6; ++level) {
        SCOPED_TRACE(int(level));
        BurstHeader h = golden_header();
        h.level = level;
        const auto s = std::get<std::vector<float>>(modulate_burst(h, payload));
        ASSERT_EQ(s.size(), levels[level].samples) << kChanged;
        const std::size_t at[] = {1000, 5000, 11199, 11300, 14000};
        for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(s[at[i]], levels[level].at[i], 1e-6) << kChanged;
        double weighted = 0.0;
        for (std::size_t i = 0; i < s.size(); ++i) weighted += s[i] * double(static_cast<int>(i % 7) - 3);
        EXPECT_NEAR(weighted, levels[level].weighted, 1e-4) << kChanged;
    }
}

TEST(LinkAirFormat, BeaconTones) {
    const auto tones = *beacon_tones({BeaconType::Answer, -9, 3, 0xBEEF, "K1ABC", "G4XYZ"});
    std::string text;
    // One digit per tone, 96 in all; a tone must stay below 16 to index the table.
    for (const std::uint8_t t : tones) text += "0123456789abcdef"[t];
    EXPECT_EQ(text, "f70ddc669f303ce4010c20000044bc57f00000ee9985608e639b2114e85adbdb7859589cbf14055de563c18aa680830e")
        << kChanged;
}
