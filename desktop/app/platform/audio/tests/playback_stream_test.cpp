/*
 * Checks how fill_gated() turns a waveform and its gate into device buffers, and that
 * PlaybackStream::open() answers with a text for a device it cannot find. Each gate test builds
 * its state with waveform(), fills the same buffer several times and follows position, which
 * counts samples of the waveform and not values written.
 */
#include "playback_stream.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "sample_conversion.hpp"

namespace wyr {
namespace {

std::shared_ptr<GatedPlayback> waveform(std::vector<float> samples, std::uint64_t position, bool open) {
    auto playback = std::make_shared<GatedPlayback>();
    playback->samples = std::move(samples);
    playback->position = position;
    playback->gate_open = open;
    return playback;
}

TEST(GatedOutput, PlaysTheLastSampleIntoEveryChannelThenSilence) {
    auto playback = waveform({0.1f, 0.2f, 0.3f}, 2, true);
    // Four frames of two channels, pre-filled with 9.0 so that a value left unwritten would show.
    // One sample remains at position 2, so frame 0 gets 0.3 twice and the other three get zeros.
    std::vector<float> buffer(4 * 2, 9.0f);
    fill_gated(*playback, buffer, 2);
    EXPECT_EQ(buffer, (std::vector<float>{0.3f, 0.3f, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(playback->position, 3u);

    fill_gated(*playback, buffer, 2);  // past the end it stays silent and stays put
    EXPECT_EQ(buffer, std::vector<float>(8, 0.0f));
    EXPECT_EQ(playback->position, 3u);
}

TEST(GatedOutput, AClosedGateIsSilentAndKeepsThePlace) {
    auto playback = waveform({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, 1, false);
    std::vector<float> buffer(2, 9.0f);
    fill_gated(*playback, buffer, 1);
    EXPECT_EQ(buffer, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(playback->position, 1u);
    // What a 16-bit unsigned device gets for that silence.
    EXPECT_EQ(sample_to_u16(buffer[0]), 32768);

    playback->gate_open = true;
    fill_gated(*playback, buffer, 1);
    EXPECT_EQ(buffer, (std::vector<float>{0.2f, 0.3f}));
    playback->gate_open = false;
    // A fill with the gate closed between two open ones must not use up samples: position stays at
    // 3, so the next open fill starts at 0.4.
    fill_gated(*playback, buffer, 1);
    playback->gate_open = true;
    fill_gated(*playback, buffer, 1);
    EXPECT_EQ(buffer, (std::vector<float>{0.4f, 0.5f}));
    EXPECT_EQ(playback->position, 5u);
}

TEST(GatedOutput, AnUnknownDeviceIsRefused) {
    auto opened = PlaybackStream::open("no such output device", waveform({}, 0, false));
    ASSERT_TRUE(std::holds_alternative<std::string>(opened));
    EXPECT_EQ(std::get<std::string>(opened), "no audio output device");
}

}  // namespace
}  // namespace wyr
