/*
 * Pins the names and payloads of the events the receive engine sends to the window, and the level
 * figures that feed one of them. The emit functions are called directly with a recording sink in
 * place of the window, so no engine or thread runs. The sink keeps payloads as text, which the
 * tests compare as it stands or parse again where the order of keys does not matter.
 */
#include "engine_events.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace wyr {
namespace {

struct Emitted {
    std::string name;
    std::string payload;
};

class RecordedEvents : public EventSink {
public:
    // Throws before anything is stored, so a refused event leaves no trace in the list. The
    // payload is dumped at once, which fixes the exact text, including null for a number JSON
    // cannot express.
    void emit(const std::string& event, const nlohmann::json& payload) override {
        if (refuse) throw std::runtime_error("window gone");
        events.push_back({event, payload.dump()});
    }
    std::vector<Emitted> events;
    bool refuse = false;
};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// In the second row the squares add up to 1.75, and a quarter of that is 0.4375. A NaN spoils the
// sum and so the rms, but not the peak, even when it comes first. An empty block gives 0 for both,
// where dividing by its length would give NaN.
TEST(MeasureLevel, PeakAndRootMeanSquare) {
    const struct {
        std::vector<float> block;
        float peak, rms;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f},
        {{0.5f, -1.0f, 0.5f, -0.5f}, 1.0f, std::sqrt(0.4375f)},
        {{kNaN, -0.25f}, 0.25f, kNaN},  // the peak passes over a NaN
        {{}, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const LevelFigures level = measure_level(c.block);
        EXPECT_EQ(level.peak, c.peak);
        // NaN is unequal even to itself, so it needs a check of its own.
        if (std::isnan(c.rms)) {
            EXPECT_TRUE(std::isnan(level.rms));
        } else {
            EXPECT_FLOAT_EQ(level.rms, c.rms);
        }
    }
    const LevelFigures infinite = measure_level(std::vector<float>{0.1f, -kInf});
    EXPECT_EQ(infinite.peak, kInf);
    EXPECT_EQ(infinite.rms, kInf);
}

// The rms of 0.1f must appear as 0.1, without the extra digits of a float widened to double. The
// last expected text uses the raw string delimiter x because the message ends in a bracket
// followed by a quote, which would close a plain raw string.
TEST(EngineEvents, PayloadTexts) {
    RecordedEvents sink;
    emit_level(sink, 0.5f, 0.1f);
    emit_level(sink, kInf, kNaN);
    emit_slot_event(sink, "slot", 1700000010000);
    emit_slot_event(sink, "slot-decoding", 1700000010000);
    emit_slot_done(sink, 1700000010000, 7, 1234);
    emit_rx_state(sink, "running", listening_message(48000));
    emit_rx_state(sink, "error", kNoSoundMessage);

    // The sink's JSON lists keys alphabetically; the values are what is checked here.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"level", R"({"peak":0.5,"rms":0.1})"},
        {"level", R"({"peak":null,"rms":null})"},
        {"slot", R"({"slot":"231114_221330","slot_ms":1700000010000})"},
        {"slot-decoding", R"({"slot":"231114_221330","slot_ms":1700000010000})"},
        {"slot-done", R"({"count":7,"elapsed_ms":1234,"slot":"231114_221330","slot_ms":1700000010000})"},
        {"rx-state", R"({"message":"listening at 48000 Hz","state":"running"})"},
        {"rx-state",
         R"({"message":"audio stream: no sound has come from the sound card for 6 seconds )"
         R"x((unplugged, in use by another program, or the driver has stalled)","state":"error"})x"},
    };
    // Stops the test on a wrong count, because the loop indexes the recorded events by the
    // expected ones.
    ASSERT_EQ(sink.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sink.events[i].name, expected[i].first);
        EXPECT_EQ(sink.events[i].payload, expected[i].second);
    }
    EXPECT_EQ(std::string(kNoSoundMessage).size(), 131u);
}

TEST(EngineEvents, WaterfallRowsOldestFirstWithTheirTime) {
    RecordedEvents sink;
    qv::WaterfallRow first{};
    // The marks sit in the first and last of the 683 columns of the first row only, so swapped
    // rows, reversed columns or a shortened row would be noticed.
    first[0] = 255;
    first[682] = 7;
    const qv::WaterfallRow second{};
    const std::vector<qv::WaterfallRow> rows{first, second};
    emit_wf_rows(sink, rows, 1700000010200);

    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].name, "wf-rows");
    const auto payload = nlohmann::json::parse(sink.events[0].payload);
    EXPECT_EQ(payload["t_ms"], 1700000010200u);
    ASSERT_EQ(payload["rows"].size(), 2u);
    ASSERT_EQ(payload["rows"][0].size(), 683u);
    EXPECT_EQ(payload["rows"][0][0], 255);
    EXPECT_EQ(payload["rows"][0][682], 7);
    EXPECT_EQ(payload["rows"][1][0], 0);
}

// Both sides are parsed, so key order plays no part here. The figures arrive rounded by
// make_decode_event, 1234.4 as 1234.0 and 0.25 as 0.3, and matches and sync show the defaults of a
// result that never set them.
TEST(EngineEvents, DecodeCarriesTheEventsJson) {
    RecordedEvents sink;
    qv::DecodeResult r;
    r.message = "CQ K1ABC FN42";
    r.freq_hz = 1234.4;
    r.dt_s = 0.25;
    r.snr_db = -5;
    emit_decode(sink, make_decode_event(1700000010000, r));
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].name, "decode");
    EXPECT_EQ(nlohmann::json::parse(sink.events[0].payload),
              nlohmann::json::parse(R"({"slot":"231114_221330","slot_ms":1700000010000,"snr":-5,"dt":0.3,)"
                                    R"("freq":1234.0,"message":"CQ K1ABC FN42","ap":null,"method":"bp",)"
                                    R"("matches":0,"sync":0.0})"));
}

// The emit functions must catch what the sink throws, so that a closed window does not end
// reception through an exception.
TEST(EngineEvents, AnUndeliverableEventIsDroppedNotThrown) {
    RecordedEvents sink;
    sink.refuse = true;
    EXPECT_NO_THROW(emit_level(sink, 0.0f, 0.0f));
    EXPECT_NO_THROW(emit_rx_state(sink, "stopped", "stopped"));
    EXPECT_NO_THROW(emit_decode(sink, DecodeEvent{}));
    // Only those were lost: the next event the window takes arrives.
    sink.refuse = false;
    emit_rx_state(sink, "running", "listening");
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].name, "rx-state");
}

}  // namespace
}  // namespace wyr
