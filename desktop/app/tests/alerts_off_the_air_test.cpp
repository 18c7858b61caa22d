// An alert due while we transmit, on the output the transmission plays on: it must wait until
// the transmission is over, or it goes on the air. Both go to the test audio server's default
// sink, whose monitor is recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "../platform/audio/tests/audio_server.hpp"
#include "../platform/audio/tests/monitor_recording.hpp"
#include "../receive/tests/receive_test_support.hpp"
#include "on_air_taps.hpp"
#include "receive_subsystem.hpp"
#include "test_support.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;
using testing::kMonitorRate;
using testing::RecordingEvents;

constexpr double kDingHz = 1046.5;
constexpr double kSignalHz = 1500.0;
constexpr double kFt4ToneSpacingHz = 12000.0 / 576.0;
constexpr std::size_t kWindow = kMonitorRate / 25;  // 40 ms

// Power at `hz` in a Hann-windowed stretch of the recording.
double power_at(std::span<const float> samples, double hz) {
    const double step = 2.0 * std::numbers::pi * hz / kMonitorRate;
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (samples.size() - 1));
        re += hann * samples[i] * std::cos(step * i);
        im -= hann * samples[i] * std::sin(step * i);
    }
    return re * re + im * im;
}

// The 40 ms windows in which a sound is clearly present: within 20 dB of its loudest window.
std::vector<bool> sounding(const std::vector<double>& power) {
    const double loudest = power.empty() ? 0.0 : *std::max_element(power.begin(), power.end());
    std::vector<bool> present;
    for (double p : power) present.push_back(loudest > 1e-6 && p > loudest / 100.0);
    return present;
}

Result<Json> call(CommandList& commands, RecordingEvents& events, const std::string& name, nlohmann::json args) {
    for (const CommandSpec& spec : commands) {
        if (spec.name == name) return spec.handler(Args(name, std::move(args)), CallContext{events, "main"});
    }
    ADD_FAILURE() << "no command " << name;
    return nullptr;
}

bool tx_state_is(const std::vector<testing::SentEvent>& events, std::initializer_list<const char*> states) {
    return std::any_of(events.begin(), events.end(), [&](const testing::SentEvent& event) {
        if (event.name != "tx-state") return false;
        return std::any_of(states.begin(), states.end(), [&](const char* s) { return event.payload["state"] == s; });
    });
}

TEST(AlertsOffTheAir, AnAlertDueDuringATransmissionOnItsOutputSoundsOnlyAfterIt) {
    SKIP_WITHOUT_AUDIO_SERVER();
    wyr::testing::ScopedFolders folders;
    RecordingEvents events;
    const auto on_air = std::make_shared<OnAir>();
    ReceiveSubsystem receive(events, on_air);
    const auto transmit = std::make_unique<WatchedTransmit>(events, on_air);
    CommandList receive_commands = receive.commands();
    CommandList transmit_commands = transmit->commands();
    testing::MonitorRecording recording(folders.root() / "monitor.raw");

    // FT4 on the default output, keyed by VOX: nothing but the sound card is needed.
    const nlohmann::json request = {{"message", "CQ K1ABC FN42"}, {"freq_hz", kSignalHz}, {"level", 50},
                                    {"ptt", "vox"},               {"ft4", true}};
    ASSERT_TRUE(call(transmit_commands, events, "tx_start", {{"req", request}}).ok());
    ASSERT_TRUE(events.wait_for([](const auto& sent) { return tx_state_is(sent, {"tx"}); }, 20s));
    std::this_thread::sleep_for(1s);
    const auto played = call(receive_commands, events, "play_alert", {{"req", {{"sound", "ding"}, {"volume", 100}}}});
    ASSERT_TRUE(played.ok());
    ASSERT_TRUE(events.wait_for([](const auto& sent) { return tx_state_is(sent, {"done", "halted", "error"}); }, 20s));
    ASSERT_TRUE(tx_state_is(events.events(), {"done"}));
    // The reports also put our signal on the air for the receive side: most of the FT4 slot
    // (5 s of signal from 0.5 s in, and the rest of the slot's samples) carried it.
    const std::int64_t slot_ms = events.named({"tx-state"}).back().payload["slot_ms"];
    EXPECT_GT(on_air->signal_ms_within(slot_ms, slot_ms + 7500), 5000);
    std::this_thread::sleep_for(1500ms);
    recording.stop();

    const std::vector<float> samples = recording.samples();
    std::vector<double> ding, signal;
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        const std::span<const float> window(samples.data() + at, kWindow);
        ding.push_back(power_at(window, kDingHz));
        double strongest_tone = 0.0;
        for (int tone = 0; tone < 4; ++tone)
            strongest_tone = std::max(strongest_tone, power_at(window, kSignalHz + tone * kFt4ToneSpacingHz));
        signal.push_back(strongest_tone);
    }
    const std::vector<bool> ding_heard = sounding(ding), signal_heard = sounding(signal);
    const auto first_ding = std::find(ding_heard.begin(), ding_heard.end(), true) - ding_heard.begin();
    const auto last_signal = signal_heard.rend() - std::find(signal_heard.rbegin(), signal_heard.rend(), true) - 1;
    ASSERT_LT(static_cast<std::size_t>(first_ding), ding_heard.size()) << "the alert was never heard";
    ASSERT_GE(last_signal, 0) << "the transmission was never heard";
    std::cout << "signal ends at " << last_signal * 40 << " ms, the alert starts at " << first_ding * 40
              << " ms of the recording\n";
    EXPECT_GT(first_ding, last_signal) << "the alert sounded while the transmission was on the air";
    // Once the transmission's stream has stopped (the rest of its 7.5 s slot), the alert follows.
    EXPECT_LT((first_ding - last_signal) * 40, 4000);
}

}  // namespace
}  // namespace wyr
