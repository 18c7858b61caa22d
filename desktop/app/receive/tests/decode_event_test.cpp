/*
 * Pins how one decoder result becomes the event shown to the user, its JSON text and its line in
 * the text log. A qv::DecodeResult goes through make_decode_event, which rounds the figures and
 * names the method; decode_event_json and all_txt_line then turn that event into text. The
 * expected values are whole strings, so a change in key order, number format or column width fails
 * here.
 */
#include "decode_event.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace wyr {
namespace {

constexpr std::uint64_t k20251214_120015 = 1765713615000;  // 2025-12-14 12:00:15 UTC

// Leaves ap and osd at their defaults, which make_decode_event reports as method "bp" with a null
// ap.
qv::DecodeResult result(double dt, double freq) {
    qv::DecodeResult r;
    r.message = "CQ TEST";
    r.dt_s = dt;
    r.freq_hz = freq;
    r.snr_db = -12;
    r.matches = 77;
    r.sync = 0.1f;
    return r;
}

TEST(SlotLabel, UtcFieldsTwoDigitsEach) {
    const struct {
        std::uint64_t slot_ms;
        const char* label;
    } cases[] = {
        {1700000010000, "231114_221330"}, {k20251214_120015, "251214_120015"}, {0, "700101_000000"},
        {946684799999, "991231_235959"},   // the last millisecond before 2000
        {4102444800000, "000101_000000"},  // 2100
    };
    for (const auto& c : cases) EXPECT_EQ(slot_label(c.slot_ms), c.label) << c.slot_ms;
}

// dt is kept to a tenth of a second and freq to a whole hertz. The 1.95 row is a binary edge: the
// stored double lies just below 1.95, yet ten times it comes out as exactly 19.5, which goes up to
// 20 and gives 2.0.
TEST(DecodeEvent, RoundsHalvesAwayFromZero) {
    const struct {
        double dt, freq;
        double dt_shown, freq_shown;
    } cases[] = {
        {0.25, 1234.5, 0.3, 1235.0},
        {-0.25, 1234.49, -0.3, 1234.0},
        {0.04, -0.5, 0.0, -1.0},
        {1.95, 1500.0, 2.0, 1500.0},
    };
    for (const auto& c : cases) {
        const DecodeEvent e = make_decode_event(k20251214_120015, result(c.dt, c.freq));
        EXPECT_DOUBLE_EQ(e.dt, c.dt_shown) << c.dt;
        EXPECT_EQ(e.freq, c.freq_shown) << c.freq;
    }
}

// A result that carries a hypothesis is "ap" even when osd is set too; osd counts only without
// one, and "bp" is what remains.
TEST(DecodeEvent, MethodFromTheHypothesisFirstThenTheOrderedStatistics) {
    const struct {
        std::optional<std::string> ap;
        bool osd;
        const char* method;
    } cases[] = {{"CQ ? ?", true, "ap"},
                 {"CQ ? ?", false, "ap"},
                 {std::nullopt, true, "osd"},
                 {std::nullopt, false, "bp"}};
    for (const auto& c : cases) {
        qv::DecodeResult r = result(0.0, 1000.0);
        r.ap = c.ap;
        r.osd = c.osd;
        const DecodeEvent e = make_decode_event(0, r);
        EXPECT_EQ(e.method, c.method);
        EXPECT_EQ(e.ap, c.ap);
    }
}

TEST(DecodeEvent, PayloadTextKeysInOrder) {
    const DecodeEvent plain = make_decode_event(k20251214_120015, result(0.25, 1234.2));
    EXPECT_EQ(decode_event_json(plain).dump(),
              R"({"slot":"251214_120015","slot_ms":1765713615000,"snr":-12,"dt":0.3,"freq":1234.0,)"
              R"("message":"CQ TEST","ap":null,"method":"bp","matches":77,"sync":0.1})");

    qv::DecodeResult guessed = result(-1.0, 700.0);
    guessed.ap = "K1ABC ?";
    guessed.message = "";
    guessed.sync = 12.0f;
    EXPECT_EQ(decode_event_json(make_decode_event(0, guessed)).dump(),
              R"({"slot":"700101_000000","slot_ms":0,"snr":-12,"dt":-1.0,"freq":700.0,)"
              R"("message":"","ap":"K1ABC ?","method":"ap","matches":77,"sync":12.0})");
}

// json_f32 prints the fewest digits that identify the float, so 0.1f stays "0.1" where json_f64
// shows the widened value. 16777217 is 2^24 + 1, which a float cannot hold, so the literal is
// already 16777216. JSON has no infinity or NaN, hence null.
TEST(JsonNumbers, ShortestDigitsOfTheValuesOwnWidth) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        nlohmann::ordered_json value;
        const char* text;
    } cases[] = {
        {json_f64(1234.0), "1234.0"},
        {json_f64(0.1), "0.1"},
        {json_f64(-0.3), "-0.3"},
        {json_f64(0.1f), "0.10000000149011612"},  // a float widened is a different double
        {json_f64(kInf), "null"},
        {json_f64(std::nan("")), "null"},
        {json_f32(0.1f), "0.1"},
        {json_f32(0.3f), "0.3"},
        {json_f32(16777217.0f), "16777216.0"},
        {json_f32(1.0e-7f), "1e-07"},
        {json_f32(3.4028235e38f), "3.4028235e+38"},
        {json_f32(static_cast<float>(kInf)), "null"},
        {json_f32(std::nanf("")), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.dump(), c.text);
}

TEST(AllTxtLine, FixedColumns) {
    const DecodeEvent e = make_decode_event(k20251214_120015, result(0.3, 1234.0));
    EXPECT_EQ(all_txt_line(e, 14.074, "FT8"), "251214_120015    14.074 Rx FT8    -12  0.3 1234 CQ TEST");

    // Column widths are minimums: a longer value pushes the rest of the line right instead of
    // being cut. The empty message still leaves the space before it.
    DecodeEvent wide = e;
    wide.snr = -1234567;
    wide.dt = -12.5;
    wide.freq = 123456.0;
    wide.message = "";
    EXPECT_EQ(all_txt_line(wide, 1296.2001, "FT4"), "251214_120015  1296.200 Rx FT4 -1234567 -12.5 123456 ");
}

// Converting a double outside the integer's range is undefined in C++, so such values have to be
// caught first: NaN becomes 0 and the others stop at the 64-bit limits.
TEST(AllTxtLine, FrequencyThatNoIntegerHoldsSaturates) {
    const struct {
        double freq;
        const char* column;
    } cases[] = {
        {std::nan(""), "   0"},
        {1e300, "9223372036854775807"},
        {-std::numeric_limits<double>::infinity(), "-9223372036854775808"},
        {-3.0, "  -3"},
    };
    for (const auto& c : cases) {
        DecodeEvent e = make_decode_event(k20251214_120015, result(0.0, 0.0));
        // Set after the event is made, so the column code gets the raw value without the rounding
        // in make_decode_event.
        e.freq = c.freq;
        EXPECT_EQ(all_txt_line(e, 14.074, "FT8"),
                  "251214_120015    14.074 Rx FT8    -12  0.0 " + std::string(c.column) + " CQ TEST")
            << c.freq;
    }
}

}  // namespace
}  // namespace wyr
