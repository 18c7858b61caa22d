/*
 * Pins the JSON that write_decoder_message produces and what read_decoder_message accepts. One
 * test compares whole strings, so key order, spacing and nulls all count, and another looks only
 * at how dt is printed. The last sends messages through writer, reader and writer again, then
 * feeds the reader hand-written JSON, loose and faulty, and looks for a given fragment in the
 * error text. The tests share decode_with, which fills a decode with fixed values apart from dt.
 */
#include "wyr/remote/decoder_messages.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace wyr::remote {
namespace {

// Leaves country, grid and to_call unset, so the goldens show both treatments of an absent text:
// grid and to_call are written as null, while country is left out altogether.
Decode decode_with(float dt) {
    Decode d;
    d.id = 17;
    d.snr_db = -24;
    d.dt = dt;
    d.audio_hz = 1500;
    d.message = "CQ K1ABC FN42";
    d.from_call = "K1ABC";
    d.flags.is_cq = true;
    return d;
}

TEST(DecoderMessageWriter, Goldens) {
    to_phone::Cycle cycle{Mode::ft8, "20m", 14074000, 1735689600000, {}};
    // Copied before any decode is added, so cycle keeps its empty list for the golden that ends in
    // "decodes":[].
    to_phone::Cycle with_decode = cycle;
    with_decode.mode = Mode::ft4;
    with_decode.decodes.push_back(decode_with(0.1f));
    Decode with_country = decode_with(-1.5f);
    // The inner quotes must come out as \" in the JSON, or the string would end early.
    with_country.country = "United \"States\"";
    with_country.grid = "FN42";
    with_decode.decodes.push_back(with_country);

    // The last ack holds the largest 64-bit unsigned number. It must be written digit for digit; a
    // detour through double would round 18446744073709551615 up to 18446744073709551616.
    const std::pair<DecoderToPhone, std::string_view> cases[] = {
        {cycle, R"({"type":"cycle","mode":"ft8","band":"20m","freq_hz":14074000,"slot_start_ms":1735689600000,"decodes":[]})"},
        {with_decode,
         R"({"type":"cycle","mode":"ft4","band":"20m","freq_hz":14074000,"slot_start_ms":1735689600000,"decodes":[)"
         R"({"id":17,"snr_db":-24,"dt":0.1,"audio_hz":1500,"message":"CQ K1ABC FN42","from_call":"K1ABC","to_call":null,)"
         R"("grid":null,"flags":{"is_cq":true,"calling_me":false,"new_dxcc":false,"new_grid":false,"new_band_slot":false,)"
         R"("worked_before":false}},)"
         R"({"id":17,"snr_db":-24,"dt":-1.5,"audio_hz":1500,"message":"CQ K1ABC FN42","from_call":"K1ABC","to_call":null,)"
         R"("grid":"FN42","country":"United \"States\"","flags":{"is_cq":true,"calling_me":false,"new_dxcc":false,)"
         R"("new_grid":false,"new_band_slot":false,"worked_before":false}}]})"},
        {to_phone::Waterfall{-1, 200, 3000, 640, 48, "AAAA"},
         R"({"type":"waterfall","slot_start_ms":-1,"low_hz":200,"high_hz":3000,"width":640,"height":48,"image_b64":"AAAA"})"},
        {to_phone::Status{"40m", 7074000, Mode::ft2, true, false, true, true, "1.3.10"},
         R"({"type":"status","band":"40m","freq_hz":7074000,"mode":"ft2","rig_connected":true,"tx_enabled":false,)"
         R"("transmitting":true,"tx_armed_remote":true,"decoder_version":"1.3.10"})"},
        {to_phone::Alert{3, AlertReason::calling_me, "K1ABC", "W1AW K1ABC -10", "20m", -10},
         R"({"type":"alert","id":3,"reason":"calling_me","call":"K1ABC","detail":"W1AW K1ABC -10","band":"20m","snr_db":-10})"},
        {to_phone::TxState{TxStateKind::halted, std::nullopt, std::nullopt, "timeout"},
         R"({"type":"tx_state","state":"halted","target_call":null,"message":null,"reason":"timeout"})"},
        {to_phone::ControlState{}, R"({"type":"control_state","controller_app_device_id":null})"},
        {to_phone::Ack{5, false, "TX isn't armed"}, R"({"type":"ack","cmd_id":5,"ok":false,"error":"TX isn't armed"})"},
        {to_phone::Ack{18446744073709551615u, true, std::nullopt},
         R"({"type":"ack","cmd_id":18446744073709551615,"ok":true,"error":null})"},
    };
    for (const auto& [message, golden] : cases) EXPECT_EQ(write_decoder_message(message), golden);
}

// 0.1f widened to double would print as 0.10000000149011612, so the text has to come from the
// float itself. Whole numbers keep their ".0", and infinity and NaN become null because JSON has
// no number for them.
TEST(DecoderMessageWriter, DtIsTheShortestTextOfTheFloatOrNull) {
    const std::pair<float, std::string_view> cases[] = {
        {0.1f, "0.1"},  {-1.5f, "-1.5"}, {2.0f, "2.0"},    {0.0f, "0.0"},        {-0.3f, "-0.3"},
        {1e-5f, "1e-05"}, {std::numeric_limits<float>::infinity(), "null"}, {std::nanf(""), "null"},
    };
    for (const auto& [dt, text] : cases) {
        to_phone::Cycle cycle{Mode::ft8, "20m", 1, 0, {decode_with(dt)}};
        const std::string written = write_decoder_message(cycle);
        // The commas on both sides make this match the whole value. Without the closing one, "0.1"
        // would also be found inside 0.10000000149011612.
        EXPECT_NE(written.find(",\"dt\":" + std::string(text) + ","), std::string::npos) << written;
    }
}

TEST(DecoderMessageReader, ReadsThePagesJsonBackAndSaysWhatIsWrong) {
    to_phone::Cycle cycle{Mode::ft8, "20m", 14074000, 1735689600000, {decode_with(0.1f)}};
    // Without a country the key is not written, and the round trip would not cover it.
    cycle.decodes[0].country = "Spain";
    const DecoderToPhone messages[] = {cycle, to_phone::Status{"40m", 7074000, Mode::ft4, true, true, false, false, "1.3.10"},
                                       to_phone::TxState{TxStateKind::armed, "K1ABC", "K1ABC W1AW FN31", std::nullopt},
                                       to_phone::Ack{7, true, std::nullopt}};
    // Comparing the two texts needs no equality operator on the message types, and a written field
    // that the reader dropped would show up as a difference.
    for (const auto& message : messages) {
        const std::string text = write_decoder_message(message);
        const auto back = read_decoder_message(text);
        // ASSERT rather than EXPECT, because the next line takes value() and needs a result that
        // holds one.
        ASSERT_TRUE(back.ok()) << text << ": " << back.error().text;
        EXPECT_EQ(write_decoder_message(back.value()), text);
    }

    // Members in any order, unknown ones skipped, absent optional texts and a null dt.
    const auto loose = read_decoder_message(
        R"({"decodes":[{"flags":{"is_cq":false,"calling_me":true,"new_dxcc":false,"new_grid":false,"new_band_slot":false,)"
        R"("worked_before":false},"id":1,"snr_db":-7,"dt":null,"audio_hz":800,"message":"W1AW K1ABC R-07","extra":1}],)"
        R"("type":"cycle","mode":"ft8","band":"20m","freq_hz":14074000,"slot_start_ms":0})");
    ASSERT_TRUE(loose.ok()) << loose.error().text;
    const auto& d = std::get<to_phone::Cycle>(loose.value()).decodes.at(0);
    // A null dt is read back as NaN, which the writer turns into null again. NaN is unequal even
    // to itself, so only isnan can check it.
    EXPECT_TRUE(std::isnan(d.dt));
    EXPECT_FALSE(d.country || d.from_call);

    // Each input is paired with a fragment its error must contain, and an empty fragment means the
    // input must be accepted. Numbers out of range or with a fraction are refused, enum texts are
    // case-sensitive ("Armed" fails), and a fault inside a list is named by its path with a
    // zero-based index.
    const std::pair<std::string_view, std::string_view> errors[] = {
        {R"({"type":"ack","cmd_id":1,"ok":true})", ""},
        {R"({"type":"ack","ok":true,"error":null})", "\"cmd_id\""},
        {R"({"type":"ack","cmd_id":-1,"ok":true})", "\"cmd_id\""},
        {R"({"type":"alert","id":1,"reason":"new_dxcc","call":"K1ABC","detail":"","band":"20m","snr_db":40000})",
         "\"snr_db\""},
        {R"({"type":"status","band":"20m","freq_hz":14074000.5,"mode":"ft8","rig_connected":true,"tx_enabled":true,)"
         R"("transmitting":false,"tx_armed_remote":false,"decoder_version":"1"})",
         "\"freq_hz\""},
        {R"({"type":"tx_state","state":"Armed","target_call":null,"message":null,"reason":null})", "\"state\""},
        {R"({"type":"cycle","mode":"ft8","band":"20m","freq_hz":1,"slot_start_ms":0,"decodes":[{"id":1}]})",
         "\"decodes[0].snr_db\""},
        {R"({"type":"rainbow"})", "Unknown message type"},
        {R"([1,2])", "not a JSON object"},
        {R"({"type":"ack",)", "not a JSON object"},
    };
    for (const auto& [text, error] : errors) {
        const auto result = read_decoder_message(text);
        if (error.empty()) {
            EXPECT_TRUE(result.ok()) << text;
        } else {
            ASSERT_FALSE(result.ok()) << text;
            EXPECT_NE(result.error().text.find(error), std::string::npos) << result.error().text;
        }
    }
}

}  // namespace
}  // namespace wyr::remote
