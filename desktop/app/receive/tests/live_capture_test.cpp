// Live reception through the real audio server: a synthesised FT8 slot played into the null
// sink at a UTC slot boundary, captured from its monitor and decoded by the real modem.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <thread>

#include "audio_devices.hpp"
#include "../../platform/audio/tests/audio_server.hpp"
#include "corrected_clock.hpp"
#include "decode_event.hpp"
#include "engine.hpp"
#include "engine_test_opts.hpp"
#include "playback_stream.hpp"
#include "receive_test_support.hpp"
#include "test_support.hpp"
#include "wav_files.hpp"

namespace wyr {
namespace {

using std::chrono::milliseconds;
using testing::RecordingEvents;
using testing::SentEvent;

constexpr double kSentHz = 1500.0;
const std::string kSent = "CQ K1ABC FN42";

// The events of one slot, in order.
std::vector<SentEvent> events_of_slot(const RecordingEvents& events, std::uint64_t slot_ms) {
    std::vector<SentEvent> kept;
    for (const SentEvent& event : events.named({"slot", "slot-decoding", "decode", "slot-done"})) {
        if (event.payload["slot_ms"] == slot_ms) kept.push_back(event);
    }
    return kept;
}

TEST(LiveCapture, DecodesASlotPlayedIntoTheSoundCardAtItsBoundary) {
    SKIP_WITHOUT_AUDIO_SERVER();
    testing::ScopedFolders folders;
    RecordingEvents events;
    Engine engine(events);

    const auto output = find_output_device(std::nullopt);
    ASSERT_TRUE(output.has_value());
    auto playback = std::make_shared<GatedPlayback>();
    playback->samples = testing::ft8_slot({{kSent, kSentHz, 0.0, 0.3f}}, output->sample_rate);
    auto opened = PlaybackStream::open(std::nullopt, playback);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<PlaybackStream>>(opened))
        << std::get<std::string>(opened);
    const PlaybackStream& stream = *std::get<std::unique_ptr<PlaybackStream>>(opened);
    ASSERT_EQ(stream.sample_rate(), output->sample_rate);

    DecoderOpts opts = testing::engine_test_opts();
    opts.save_wavs = true;
    opts.wav_dir = (folders.root() / "slots").string();
    ASSERT_TRUE(engine.start_rx(LiveSource{}, opts).ok());
    // A boundary far enough ahead that the capture runs from the slot's very start.
    const std::int64_t now_ms = corrected_now_ms();
    std::int64_t slot_ms = (now_ms / 15000 + 1) * 15000;
    if (slot_ms - now_ms < 1500) slot_ms += 15000;
    // Opened ahead by the output's buffer, as the transmitter does, the sound starts at the boundary.
    std::this_thread::sleep_until(
        std::chrono::system_clock::time_point(milliseconds(slot_ms) - stream.latency()));
    playback->gate_open.store(true);

    const bool done = events.wait_for(
        [&](const std::vector<SentEvent>& sent) {
            return std::any_of(sent.begin(), sent.end(), [&](const SentEvent& event) {
                return event.name == "slot-done" && event.payload["slot_ms"] == slot_ms;
            });
        },
        milliseconds(120000));  // generous: sanitizer builds decode many times slower
    engine.stop_receive();
    ASSERT_TRUE(done) << "no slot-done for the played slot";

    const std::vector<SentEvent> slot = events_of_slot(events, static_cast<std::uint64_t>(slot_ms));
    ASSERT_GE(slot.size(), 4u);
    EXPECT_EQ(slot[0].name, "slot");
    EXPECT_EQ(slot[1].name, "slot-decoding");
    EXPECT_EQ(slot[2].name, "decode");
    EXPECT_EQ(slot.back().name, "slot-done");
    EXPECT_EQ(slot.size(), 4u) << "only the played message is decoded";
    const nlohmann::json& decode = slot[2].payload;
    EXPECT_EQ(decode["message"], kSent);
    EXPECT_NEAR(decode["freq"].get<double>(), kSentHz, 2.0);
    EXPECT_NEAR(decode["dt"].get<double>(), 0.0, 0.1);

    // The slot's recording holds the whole slot; decoded again it gives the signal's time offset
    // unrounded: the audio path's latency beyond the output's buffer, from the sound's planned
    // start at the boundary to the capture loop's placing of it.
    const auto recorded = load_wav_12k((folders.root() / "slots" / (slot_label(slot_ms) + ".wav")).string());
    ASSERT_TRUE(recorded.ok()) << recorded.error().text;
    EXPECT_EQ(recorded.value().samples.size(), 180000u);
    qv::DecodeParams params;
    params.threads = 1;
    const auto again = qv::decode_ft8(recorded.value().samples, params, qv::DecodeContext{});
    ASSERT_EQ(again.size(), 1u);
    std::cout << "audio path latency: " << std::lround(again[0].dt_s * 1000.0) << " ms\n";
    RecordProperty("audio_path_latency_ms", std::to_string(std::lround(again[0].dt_s * 1000.0)));

    const auto states = events.named({"rx-state"});
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.front().payload["message"],
              "listening at " + std::to_string(output->sample_rate) + " Hz");
    EXPECT_EQ(states.back().payload, (nlohmann::json{{"state", "stopped"}, {"message", "stopped"}}));
}

TEST(LiveCapture, AMissingDeviceFailsTheStartAndLeavesReceptionStopped) {
    SKIP_WITHOUT_AUDIO_SERVER();
    RecordingEvents events;
    Engine engine(events);
    const auto refused = engine.start_rx(LiveSource{"No Such Sound Card", ""}, default_decoder_opts());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, "audio input device not found");
    EXPECT_TRUE(events.named({"rx-state"}).empty());
    ASSERT_TRUE(engine.start_rx(LiveSource{std::string(), "Right"}, default_decoder_opts()).ok())
        << "an empty name opens the default input";
    engine.stop_receive();
}

}  // namespace
}  // namespace wyr
