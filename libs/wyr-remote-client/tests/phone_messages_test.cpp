/*
 * Feeds JSON texts to parse_phone_to_decoder and read_phone_message and checks which are taken and
 * what values come out. Most tests are tables: a text, or a fragment completed inside the loop,
 * stands beside its expected outcome, with refusals listed next to acceptances. The read helper
 * reduces a parse to an optional message for the tests about acceptance and field values. The last
 * two tests call the parsers directly, for the end position, the text after the value and the
 * normalised JSON form. No state is shared between tests, so their order does not matter.
 */
#include "wyr/remote/phone_messages.hpp"

#include <gtest/gtest.h>

namespace wyr::remote {
namespace {

using namespace from_phone;

// Drops both the error and the end position, so a test built on it cannot tell why a text was
// refused, nor notice text left over after the value.
std::optional<PhoneToDecoder> read(std::string_view text) {
    auto result = parse_phone_to_decoder(text);
    if (!result.ok()) return std::nullopt;
    return result.value().message;
}

// One count serves both sides, so the brackets balance: nested(2, "0") gives [[0]].
std::string nested(int levels, std::string_view inner) {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(levels), ']');
}

TEST(PhoneMessageReader, AcceptsAndRejectsTheMessageForms) {
    const std::pair<std::string, bool> cases[] = {
        {R"({"type":"heartbeat","ts":42})", true},
        {R"({"ts":42,"type":"heartbeat"})", true},
        {R"({"type":"heartbeat","cmd_id":5,"ts":1})", true},
        {R"({"type":"halt_tx","cmd_id":3,"note":{"a":[1,2,null]}})", true},
        {R"({"type":"halt_tx"})", false},
        {R"({"cmd_id":3})", false},
        {R"({"type":"halt_tx","type":"halt_tx","cmd_id":3})", false},
        {R"({"type":"HALT_TX","cmd_id":3})", false},
        {R"({"type":7,"cmd_id":3})", false},
        {R"({"type":"set_band","cmd_id":1,"band":"20m","band":"20m"})", false},
        {R"({"type":"halt_tx","cmd_id":3,"x":1,"x":2})", true},
        {R"(["set_band",4,"20m"])", true},
        {R"(["set_band",4])", false},
        {R"(["set_band",4,"20m",5])", false},
        {R"([])", false},
        {R"(["nope",4])", false},
        {R"("heartbeat")", false},
        {"42", false},
        {"true", false},
        {"false", false},
        {"null", false},
        {R"({"type":"heartbeat","ts":42)", false},
        {R"({"type":"heartbeat","ts":42,})", false},
        {"{\"type\":\"set_band\",\"cmd_id\":1,\"band\":\"\xff\"}", false},
        {R"({"type":"set_band","cmd_id":1,"band":"\ud800"})", false},
    };
    for (const auto& [text, accepted] : cases) EXPECT_EQ(read(text).has_value(), accepted) << text;
}

TEST(PhoneMessageReader, IntegersKeepTheirFieldsWidthAndForm) {
    // Numbers sit on both sides of the limits: 65535 and 65536 for timeout_secs (16 bits), 255 and
    // 256 for every_n_cycles (8 bits), 2^64-1 and 2^64 for cmd_id, while ts is signed and reaches
    // down to -2^63. Form counts as well as value: 14074000.0 and 1e3 are whole numbers yet
    // refused, and so is -0, even for the signed ts.
    const std::pair<std::string, bool> cases[] = {
        {R"({"type":"set_freq","cmd_id":1,"freq_hz":14074000})", true},
        {R"({"type":"set_freq","cmd_id":1,"freq_hz":14074000.0})", false},
        {R"({"type":"set_freq","cmd_id":1,"freq_hz":1.4074e7})", false},
        {R"({"type":"set_freq","cmd_id":1,"freq_hz":1e3})", false},
        {R"({"type":"set_freq","cmd_id":1,"freq_hz":-14074000})", false},
        {R"({"type":"set_freq","cmd_id":1,"freq_hz":"14074000"})", false},
        {R"({"type":"set_freq","cmd_id":1,"freq_hz":-0})", false},
        {R"({"type":"set_freq","cmd_id":1,"freq_hz":014074000})", false},
        {R"({"type":"heartbeat","ts":-5})", true},
        {R"({"type":"heartbeat","ts":-0})", false},
        {R"({"type":"heartbeat","ts":-9223372036854775808})", true},
        {R"({"type":"heartbeat","ts":9223372036854775808})", false},
        {R"({"type":"arm_tx","cmd_id":1,"timeout_secs":65535})", true},
        {R"({"type":"arm_tx","cmd_id":1,"timeout_secs":65536})", false},
        {R"({"type":"request_waterfall","cmd_id":1,"every_n_cycles":255})", true},
        {R"({"type":"request_waterfall","cmd_id":1,"every_n_cycles":256})", false},
        {R"({"type":"call","cmd_id":1,"target_call":"K1ABC","decode_id":2,"slot":"odd","audio_hz":-1})", false},
        {R"({"type":"halt_tx","cmd_id":18446744073709551615})", true},
        {R"({"type":"halt_tx","cmd_id":18446744073709551616})", false},
        {R"({"type":"halt_tx","cmd_id":true})", false},
    };
    for (const auto& [text, accepted] : cases) EXPECT_EQ(read(text).has_value(), accepted) << text;
    // Acceptance alone would not reveal a detour through double, which would round
    // 18446744073709551615 up to 2^64, so the value itself is compared too.
    const auto max = read(R"({"type":"halt_tx","cmd_id":18446744073709551615})");
    EXPECT_EQ(std::get<HaltTx>(*max).cmd_id, 18446744073709551615u);
}

TEST(PhoneMessageReader, EnumerationsByNamePositionOrTaggedObject) {
    // nullopt marks a value that must be refused. Names match in exact case, position 1 is ft4 and
    // 3 is out of range, and the tagged object holds a single name whose content is null or an
    // empty object.
    const std::pair<std::string, std::optional<Mode>> modes[] = {
        {R"("ft2")", Mode::ft2}, {R"("FT8")", std::nullopt},  {"1", Mode::ft4},
        {R"({"ft4":null})", Mode::ft4}, {R"({"ft8":{}})", Mode::ft8}, {"3", std::nullopt},
        {R"({"ft4":1})", std::nullopt}, {R"({"ft4":null,"ft8":null})", std::nullopt}, {"1.0", std::nullopt},
    };
    for (const auto& [value, mode] : modes) {
        // The value is spliced in raw, which is why the string cases carry their own quotes while
        // a position such as 1 stands bare.
        const auto m = read(R"({"type":"set_mode","cmd_id":1,"mode":)" + value + "}");
        // This has to be an ASSERT: if the message were missing, the dereference below would be
        // undefined behaviour.
        ASSERT_EQ(m.has_value(), mode.has_value()) << value;
        if (mode) {
            EXPECT_EQ(std::get<SetMode>(*m).mode, *mode) << value;
        }
    }
    // Positions count from zero, so with two names 2 is already out of range.
    const std::pair<std::string, std::optional<SlotParity>> slots[] = {
        {R"("odd")", SlotParity::odd}, {"0", SlotParity::even}, {R"("Odd")", std::nullopt}, {"2", std::nullopt}};
    for (const auto& [value, slot] : slots) {
        const auto m = read(R"({"type":"call","cmd_id":1,"target_call":"K1ABC","decode_id":9,"slot":)" + value +
                            R"(,"audio_hz":1500})");
        ASSERT_EQ(m.has_value(), slot.has_value()) << value;
        if (slot) {
            EXPECT_EQ(std::get<Call>(*m).slot, *slot) << value;
        }
    }
}

TEST(PhoneMessageReader, AlertRulesListsAndQuietHours) {
    // The head ends in a comma and leaves the object open; a tail adds bands, perhaps quiet_hours,
    // and the closing brace.
    const std::string head = R"({"type":"set_alert_rules","cmd_id":8,"new_dxcc":true,"new_grid":false,)"
                             R"("calling_me":true,"watched_calls":["K1ABC"],)";
    // Two layers of optional tell three outcomes apart. A bare nullopt means refused, an empty
    // inner optional means accepted without quiet hours (member null or left out), and a filled
    // one gives the hours. The nested object follows the same rules as a message: free order,
    // unknown members skipped, a missing or repeated field refused.
    const std::pair<std::string, std::optional<std::optional<QuietHours>>> cases[] = {
        {R"("bands":[]})", std::optional<QuietHours>{}},
        {R"("bands":["20m"],"quiet_hours":null})", std::optional<QuietHours>{}},
        {R"("bands":[],"quiet_hours":{"start_hhmm":2200,"end_hhmm":600}})", QuietHours{2200, 600}},
        {R"("bands":[],"quiet_hours":{"end_hhmm":600,"x":[],"start_hhmm":2200}})", QuietHours{2200, 600}},
        {R"("bands":[],"quiet_hours":[2200,600]})", QuietHours{2200, 600}},
        {R"("bands":[],"quiet_hours":{"start_hhmm":2200}})", std::nullopt},
        {R"("bands":[],"quiet_hours":{"start_hhmm":2200,"end_hhmm":600,"end_hhmm":600}})", std::nullopt},
        {R"("bands":[],"quiet_hours":[2200]})", std::nullopt},
        {R"("bands":[],"quiet_hours":"2200-0600"})", std::nullopt},
        {R"("bands":null})", std::nullopt},
        {R"("bands":["20m",40]})", std::nullopt},
    };
    for (const auto& [tail, expected] : cases) {
        const auto m = read(head + tail);
        ASSERT_EQ(m.has_value(), expected.has_value()) << tail;
        // For a refused text the ASSERT above was the whole check, and there is no message to look
        // into.
        if (!expected) continue;
        const auto& rules = std::get<SetAlertRules>(*m);
        EXPECT_EQ(rules.watched_calls, std::vector<std::string>{"K1ABC"});
        ASSERT_EQ(rules.quiet_hours.has_value(), expected->has_value()) << tail;
        // *expected is the inner optional, so this asks whether hours are expected, not whether
        // the text was accepted.
        if (*expected) {
            EXPECT_EQ(rules.quiet_hours->start_hhmm, (*expected)->start_hhmm);
            EXPECT_EQ(rules.quiet_hours->end_hhmm, (*expected)->end_hhmm);
        }
    }
    EXPECT_FALSE(read(R"({"type":"set_alert_rules","cmd_id":8,"new_dxcc":1,"new_grid":false,"calling_me":true,)"
                      R"("watched_calls":[],"bands":[]})"));
    // In the array form the last place cannot be left out: eight elements ending in null pass and
    // seven fail, though the object form may omit quiet_hours.
    EXPECT_TRUE(read(R"(["set_alert_rules",8,true,false,true,[],[],null])"));
    EXPECT_FALSE(read(R"(["set_alert_rules",8,true,false,true,[],[]])"));
}

TEST(PhoneMessageReader, NestingStopsAt127Levels) {
    // The message's object is the first level, so a skipped member may hold 126 more.
    const auto message = [](int inner_levels) {
        // "deep" is no field of halt_tx, so this shows that the limit holds while a value is
        // merely skipped.
        return R"({"type":"halt_tx","cmd_id":3,"deep":)" + nested(inner_levels, "0") + "}";
    };
    EXPECT_TRUE(read(message(126)));
    EXPECT_FALSE(read(message(127)));
    // A depth far beyond the limit is refused without exhausting the stack.
    EXPECT_FALSE(read(message(200000)));
}

TEST(PhoneMessageReader, ReportsWhereTheValueEndsAndThePluggedReaderWantsOnlySpaceAfter) {
    const std::string text = "{\"type\":\"heartbeat\",\"ts\":1} \n";
    const auto read_result = parse_phone_to_decoder(text);
    ASSERT_TRUE(read_result.ok());
    // The closing brace is at index 26, so the end must be 27, with the space and the newline not
    // counted.
    EXPECT_EQ(read_result.value().end, text.find('}') + 1);
    EXPECT_TRUE(read_phone_message(text));
    // Anything but white space after the value is refused, even a second complete value such as
    // {}.
    EXPECT_FALSE(read_phone_message(R"({"type":"heartbeat","ts":1} x)"));
    EXPECT_FALSE(read_phone_message(R"({"type":"heartbeat","ts":1}{})"));
}

TEST(PhoneMessageReader, ThePagesFormNamesEveryFieldAndReadsBackTheSame) {
    const std::pair<std::string, nlohmann::json> cases[] = {
        {R"(["call",7,"K1ABC",12,1,0])",
         {{"type", "call"}, {"cmd_id", 7}, {"target_call", "K1ABC"}, {"decode_id", 12}, {"slot", "odd"}, {"audio_hz", 0}}},
        {R"({"type":"set_mode","cmd_id":2,"mode":{"ft4":null}})", {{"type", "set_mode"}, {"cmd_id", 2}, {"mode", "ft4"}}},
        {R"({"type":"heartbeat","ts":-5,"cmd_id":9})", {{"type", "heartbeat"}, {"ts", -5}}},
        {R"(["set_alert_rules",8,true,false,true,["K1ABC"],[],[2200,600]])",
         {{"type", "set_alert_rules"},
          {"cmd_id", 8},
          {"new_dxcc", true},
          {"new_grid", false},
          {"calling_me", true},
          {"watched_calls", {"K1ABC"}},
          {"bands", nlohmann::json::array()},
          {"quiet_hours", {{"start_hhmm", 2200}, {"end_hhmm", 600}}}}},
        {R"({"type":"set_alert_rules","cmd_id":8,"new_dxcc":true,"new_grid":false,"calling_me":true,)"
         R"("watched_calls":[],"bands":["20m"]})",
         {{"type", "set_alert_rules"},
          {"cmd_id", 8},
          {"new_dxcc", true},
          {"new_grid", false},
          {"calling_me", true},
          {"watched_calls", nlohmann::json::array()},
          {"bands", {"20m"}},
          {"quiet_hours", nullptr}}},
        {R"({"type":"take_control","cmd_id":4,"app_device_id":"ph-\u00e9"})",
         {{"type", "take_control"}, {"cmd_id", 4}, {"app_device_id", "ph-\xc3\xa9"}}},
    };
    for (const auto& [text, expected] : cases) {
        const auto page = read_phone_message(text);
        ASSERT_TRUE(page) << text;
        EXPECT_EQ(*page, expected) << text;
        // The comparison is with the optional itself, so a refusal of the dumped text fails here
        // just as a changed value would.
        EXPECT_EQ(read_phone_message(page->dump()), page) << text;
    }
}

}  // namespace
}  // namespace wyr::remote
