/*
 * Decodes synthetic slots with the real modem and checks the events, the log and the rules around
 * them. The fixture shares one EngineState, one OnAir and one event recorder between calls to
 * decode_slot, so options, history and transmission times set by a test carry over to its next
 * slot. Smaller tests cover the pieces that staged decoding rests on: the parameters of the early
 * looks, the check for repeated decodes and the bookkeeping of our own transmissions.
 */
#include "slot_decoder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <cmath>
#include <fstream>
#include <map>
#include <set>

#include "decode_event.hpp"
#include "qv/thread_pool.hpp"
#include "engine_test_opts.hpp"
#include "receive_test_support.hpp"
#include "test_support.hpp"

namespace wyr {
namespace {

using testing::PlannedSignal;
using testing::RecordingEvents;

// 2023-11-14 22:13:30 UTC.
constexpr std::uint64_t kSlotMs = 1700000010000;

// A missing file gives no lines, so tests that expect no log check for the file itself.
std::vector<std::string> decoder_file_lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class SlotDecoding : public ::testing::Test {
protected:
    // The log folder lies inside the test's own temporary folder, so each test starts without an
    // ALL.TXT.
    SlotDecoding() : state_(std::make_shared<EngineState>(pool_, silent_wsjtx_output(), on_air_)) {
        DecoderOpts opts = testing::engine_test_opts();
        opts.log_all_txt = true;
        opts.log_dir = (folders_.root() / "logs").string();
        state_->store_opts(opts);
    }

    void decode(std::span<const float> samples, std::uint64_t slot_ms = kSlotMs) {
        // Results are read right after this call, without waiting, so all events must have been
        // sent by the time it returns.
        decode_slot(EngineCtx{state_, events_}, slot_ms, samples);
    }
    std::vector<std::string> all_txt() const { return decoder_file_lines(folders_.root() / "logs" / "ALL.TXT"); }
    std::multiset<std::string> decoded_messages() const {
        std::multiset<std::string> messages;
        for (const auto& event : events_->named({"decode"})) messages.insert(event.payload["message"]);
        return messages;
    }

    testing::ScopedFolders folders_;
    qv::ThreadPool pool_{2};
    // pool_ and on_air_ are handed to the state in the constructor. Members are built in
    // declaration order, so both have to stand before state_.
    const std::shared_ptr<OnAir> on_air_ = std::make_shared<OnAir>();
    std::shared_ptr<EngineState> state_;
    std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
};

const std::vector<PlannedSignal> kThreeStations = {
    {"CQ K1ABC FN42", 1500.0, 0.0},
    {"W9XYZ K1ABC -12", 800.0, 0.3},
    {"K1ABC W9XYZ R-08", 2200.0, -0.2},
};

TEST_F(SlotDecoding, AnnouncesTheSlotThenEachDecodeOnceThenItsEnd) {
    const std::vector<float> slot = testing::ft8_slot(kThreeStations);
    state_->set_focus_hz(1500.0);  // the quick look finds the CQ first; the later looks must not repeat it
    // 162000 samples are the first 13.5 s of the slot, the part a live reception has at that
    // decode point.
    decode(std::span(slot).first(162000));

    const auto events = events_->named({"slot-decoding", "decode", "slot-done"});
    // One start, three decodes and one end; the indexes used below rely on this count.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events.front().name, "slot-decoding");
    EXPECT_EQ(events.front().payload, (nlohmann::json{{"slot", "231114_221330"}, {"slot_ms", kSlotMs}}));
    EXPECT_EQ(events[1].payload["message"], "CQ K1ABC FN42") << "the quick look's find comes first";
    EXPECT_EQ(decoded_messages(),
              (std::multiset<std::string>{"CQ K1ABC FN42", "W9XYZ K1ABC -12", "K1ABC W9XYZ R-08"}));
    EXPECT_EQ(events.back().name, "slot-done");
    EXPECT_EQ(events.back().payload["slot"], "231114_221330");
    EXPECT_EQ(events.back().payload["count"], 3);
    EXPECT_TRUE(events.back().payload["elapsed_ms"].is_number_unsigned());

    const std::vector<std::string> lines = all_txt();
    ASSERT_EQ(lines.size(), 3u) << "one line per decode";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // events[0] is "slot-decoding", so log line i belongs to event i + 1. The log must
        // therefore be written in the order the decodes were announced.
        const nlohmann::json& decode = events[i + 1].payload;
        EXPECT_EQ(lines[i], fmt::format("231114_221330    14.074 Rx FT8 {:>6} {:>4.1f} {:>4} {}",
                                        decode["snr"].get<int>(), decode["dt"].get<double>(),
                                        std::lround(decode["freq"].get<double>()),
                                        decode["message"].get<std::string>()));
    }
    for (const auto& event : events_->named({"decode"})) {
        // Each message was sent once, so its text is enough to find the planned signal. The search
        // cannot miss, as the set of messages was compared above.
        const PlannedSignal& sent =
            *std::find_if(kThreeStations.begin(), kThreeStations.end(),
                          [&](const PlannedSignal& s) { return s.message == event.payload["message"]; });
        EXPECT_NEAR(event.payload["freq"].get<double>(), sent.freq_hz, 2.0) << sent.message;
        EXPECT_NEAR(event.payload["dt"].get<double>(), sent.dt_s, 0.1) << sent.message;
    }
}

// Our own signal, heard back through the monitor: the transmitted slot shows nothing, while a
// transmission that only overran into the slot's first moments leaves it to be decoded.
TEST_F(SlotDecoding, ASlotThatCarriedOurOwnSignalIsNotDecoded) {
    const std::vector<float> slot = testing::ft8_slot(kThreeStations);
    const auto start = static_cast<std::int64_t>(kSlotMs);
    // 12.8 s of transmission inside the slot, enough for it to be skipped without even a
    // "slot-decoding" event or a log file.
    on_air_->signal_on(start + 300);
    on_air_->signal_off(start + 13100);
    decode(std::span(slot).first(162000));
    EXPECT_TRUE(events_->named({"slot-decoding", "decode", "slot-done"}).empty());
    EXPECT_FALSE(std::filesystem::exists(folders_.root() / "logs" / "ALL.TXT"));

    // The next slot, which the end of the transmission reached by 150 ms.
    on_air_->signal_on(start + 15000 - 12800);
    // Only 150 ms of the transmission fall into the second slot, so all three messages are decoded
    // as usual.
    on_air_->signal_off(start + 15000 + 150);
    decode(std::span(slot).first(162000), kSlotMs + 15000);
    EXPECT_EQ(decoded_messages().size(), 3u);
}

TEST(OnAir, OutputsThatMayBeTheTransmittersAndTheSignalsTimeInASpan) {
    struct Case {
        const char* a;
        const char* b;
        bool may_share;
    };
    const Case cases[] = {
        {"default", "default", true},
        {"pulse", "default", true},  // both reach the sound server's default sink
        {"USB Audio CODEC: - (hw:1,0)", "default", true},
        {"USB Audio CODEC: - (hw:1,0)", "USB Audio CODEC: - (hw:1,0)", true},
        {"USB Audio CODEC: - (hw:1,0)", "HDA Intel PCH: ALC892 Analog (hw:0,0)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(may_share_output(c.a, c.b), c.may_share) << c.a << " / " << c.b;

    OnAir on_air;
    EXPECT_FALSE(on_air.shares_output("default"));
    {
        // The output counts as in use for as long as this object lives, so the inner block ends
        // the use and the check after it is false again.
        const OnAir::OutputUse tx(on_air, "USB Audio CODEC: - (hw:1,0)");
        EXPECT_TRUE(on_air.shares_output("default"));
        EXPECT_FALSE(on_air.shares_output("HDA Intel PCH: ALC892 Analog (hw:0,0)"));
    }
    EXPECT_FALSE(on_air.shares_output("default"));

    on_air.signal_on(1000);
    on_air.signal_off(3000);
    on_air.signal_on(5000);  // still on the air
    // 2000 ms from the finished transmission plus 5000 from the open one, which counts up to the
    // end of the span.
    EXPECT_EQ(on_air.signal_ms_within(0, 10000), 7000);
    // Only the part inside the span counts: 2500 to 3000.
    EXPECT_EQ(on_air.signal_ms_within(2500, 4000), 500);
    // The span runs exactly from the end of one transmission to the start of the next, so touching
    // edges add nothing.
    EXPECT_EQ(on_air.signal_ms_within(3000, 5000), 0);
}

TEST_F(SlotDecoding, ASlotWithoutDecodesLeavesAllTxtAlone) {
    const std::vector<float> silence(162000, 0.0f);
    decode(silence);
    const auto done = events_->named({"slot-done"});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].payload["count"], 0);
    EXPECT_FALSE(std::filesystem::exists(folders_.root() / "logs" / "ALL.TXT"));
}

TEST_F(SlotDecoding, Ft4SlotsAreDecodedInOneStageAndLoggedAsFt4) {
    DecoderOpts opts = state_->opts();
    opts.ft4 = true;
    state_->store_opts(opts);
    const std::vector<float> slot = testing::ft4_slot({"CQ K1ABC FN42", 1200.0, 0.0});
    // 70800 samples are 5.9 s, the FT4 decode point. This slot begins 7.5 s after kSlotMs, at
    // 22:13:37.5, and its label drops the half second.
    decode(std::span(slot).first(70800), 1700000017500);
    EXPECT_EQ(decoded_messages(), (std::multiset<std::string>{"CQ K1ABC FN42"}));
    const std::vector<std::string> lines = all_txt();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 30), "231114_221337    14.074 Rx FT4");
}

TEST_F(SlotDecoding, TheHistoryFollowsTheDialOnlyAcrossChangesOfMoreThanHalfAKilohertz) {
    const std::vector<float> silence(162000, 0.0f);
    // Stores the dial, decodes a silent slot so that the history is brought up to date, and
    // returns the dial the history now belongs to.
    const auto decode_at_dial = [&](double dial_khz) {
        DecoderOpts opts = state_->opts();
        opts.dial_khz = dial_khz;
        state_->store_opts(opts);
        decode(silence);
        // The history is guarded by its own mutex, so it is read under the lock even in a test.
        std::lock_guard lock(state_->history_mutex);
        return state_->history.dial_khz;
    };
    EXPECT_EQ(decode_at_dial(14074.0), 14074.0);
    // 0.4 kHz is too small a change, so the history keeps its old dial of 14074.0 and is not moved
    // along in small steps.
    EXPECT_EQ(decode_at_dial(14074.4), 14074.0);
    EXPECT_EQ(decode_at_dial(7074.0), 7074.0);
}

TEST(QuickLook, SearchesAroundTheFocusInsideTheWindow) {
    qv::DecodeParams params;  // 150 to 3500 Hz
    struct Case {
        double focus;
        double f_max;
        std::optional<std::pair<double, double>> window;
    };
    // The window reaches from 30 Hz below the focus to 90 above: 1500 gives 1470 to 1590. At 3480
    // the top is cut from 3570 to 3500, and with f_max at 3400 the window's start of 3450 lies
    // outside, so there is no quick look. A focus of 99.9 gives none either, although 69.9 to
    // 189.9 would overlap the band.
    const Case cases[] = {
        {1500.0, 3500.0, std::pair{1470.0, 1590.0}},
        {3480.0, 3500.0, std::pair{3450.0, 3500.0}},
        {3480.0, 3400.0, std::nullopt},
        {0.0, 3500.0, std::nullopt},
        {99.9, 3500.0, std::nullopt},
        {std::nan(""), 3500.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        params.f_max = c.f_max;
        const auto quick = quick_look_params(params, c.focus);
        ASSERT_EQ(quick.has_value(), c.window.has_value());
        if (!quick) continue;
        EXPECT_EQ(std::pair(quick->f_min, quick->f_max), *c.window);
        EXPECT_EQ(quick->max_candidates, 30u);
        EXPECT_EQ(quick->passes, 1u);
        EXPECT_FALSE(quick->track_drift);
    }
    // Unlike the quick look, the first look keeps the whole band and saves effort through smaller
    // limits. params still has the f_max of the last case, 3500.
    const qv::DecodeParams first = first_look_params(params);
    EXPECT_EQ(first.max_candidates, 60u);
    EXPECT_EQ(std::pair(first.f_min, first.f_max), std::pair(params.f_min, params.f_max));
    EXPECT_EQ(first.osd_candidates, 10u);
    EXPECT_EQ(first.coherent, 1u);
    EXPECT_EQ(first.align_full, 2u);
    EXPECT_EQ(first.alt_metric_weight, 0.0);
}

TEST(AlreadyShown, TheSameTextLessThanSixHertzAwayIsShownOnce) {
    const std::vector<ShownDecode> shown = {{"CQ K1ABC FN42", 1500.0}};
    const auto result = [](std::string message, double freq_hz) {
        qv::DecodeResult r;
        r.message = std::move(message);
        r.freq_hz = freq_hz;
        return r;
    };
    // 5.9 Hz to either side is still the same signal, while exactly 6 Hz is already another one.
    // The text has to match as well, so two stations on one frequency are both shown.
    EXPECT_TRUE(already_shown(shown, result("CQ K1ABC FN42", 1505.9)));
    EXPECT_TRUE(already_shown(shown, result("CQ K1ABC FN42", 1494.1)));
    EXPECT_FALSE(already_shown(shown, result("CQ K1ABC FN42", 1506.0)));
    EXPECT_FALSE(already_shown(shown, result("CQ W9XYZ EN50", 1500.0)))
        << "another message at the same place";
}

}  // namespace
}  // namespace wyr
