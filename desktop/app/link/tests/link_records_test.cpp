// The link view's two records as the readers take them: each kind and option, the faults a
// view or a hand-made call can make, and the pictures that must not reach the link.
#include "link_records.hpp"

#include <gtest/gtest.h>

#include "wyr/base64.hpp"

namespace wyr::link_app {
namespace {

using nlohmann::json;
namespace cmd = link::cmd;

// Feeds hand-built JSON to read_link_cmd and read_start_opts and compares what comes back, either
// a typed value or the exact text of the refusal. The accepting tests unpack the value and check
// its fields. The refusing tests start from a valid record, copy it, spoil one part and run the
// results through a table, so a changed word in an error message fails a case. For commands,
// error_of turns an unexpected success into "(read)", which no expected text equals, so a wrongly
// accepted record shows up in the same comparison.
std::string error_of(const json& value) {
    const auto read = read_link_cmd(value);
    return read.ok() ? std::string("(read)") : read.error().text;
}

// The count is of raw bytes, not of Base64 characters. With a limit of 100000, both 100000 and
// 100001 bytes encode to 133336 characters and differ only in padding, so the two limit cases
// can't be told apart by the length of the text.
std::string b64(std::size_t bytes) {
    const std::vector<std::uint8_t> data(bytes, 0xA5);
    return encode_base64(data);
}

// std::get throws if the variant holds another alternative, so each line that uses it checks the
// kind as well as the field.
TEST(LinkCmdReader, ReadsEachKind) {
    // One kind, "cq", gives two different commands depending on "on". "pause" and "accept" instead
    // keep the flag as a field of a single command.
    EXPECT_TRUE(std::holds_alternative<cmd::StartCq>(read_link_cmd({{"kind", "cq"}, {"on", true}}).value()));
    EXPECT_TRUE(std::holds_alternative<cmd::StopCq>(read_link_cmd({{"kind", "cq"}, {"on", false}}).value()));
    // A key the reader doesn't know, here "extra" with an array in it, is passed over and not
    // refused.
    EXPECT_EQ(
        std::get<cmd::Call>(read_link_cmd({{"kind", "call"}, {"call", "K1ABC"}, {"extra", {1, 2}}}).value())
            .callsign,
        "K1ABC");
    // Texts pass as sent: no trimming, no case change.
    EXPECT_EQ(std::get<cmd::Text>(read_link_cmd({{"kind", "text"}, {"text", " Grüße 73 "}}).value()).text,
              " Grüße 73 ");
    EXPECT_EQ(std::get<cmd::CancelImage>(read_link_cmd({{"kind", "cancel_image"}, {"img", 7}}).value()).img,
              7);
    EXPECT_TRUE(std::get<cmd::Pause>(read_link_cmd({{"kind", "pause"}, {"on", true}}).value()).on);
    EXPECT_TRUE(std::holds_alternative<cmd::Disconnect>(read_link_cmd({{"kind", "disconnect"}}).value()));
    EXPECT_TRUE(
        std::holds_alternative<cmd::Abort>(read_link_cmd({{"kind", "abort"}, {"reason", "x"}}).value()));
    EXPECT_EQ(std::get<cmd::MaxLevel>(read_link_cmd({{"kind", "max_level"}, {"level", 9}}).value()).level, 9);
    // An absent level and a null one both read as nullopt. That holds for this optional field only
    // as far as its type allows it: a null "call" is refused in the table further down.
    EXPECT_EQ(std::get<cmd::Lock>(read_link_cmd({{"kind", "lock"}}).value()).level, std::nullopt);
    EXPECT_EQ(std::get<cmd::Lock>(read_link_cmd({{"kind", "lock"}, {"level", nullptr}}).value()).level,
              std::nullopt);
    EXPECT_EQ(std::get<cmd::Lock>(read_link_cmd({{"kind", "lock"}, {"level", 3}}).value()).level, 3);
    EXPECT_FALSE(std::get<cmd::Accept>(read_link_cmd({{"kind", "accept"}, {"on", false}}).value()).on);
}

TEST(LinkCmdReader, DecodesAPictureAndDefaultsItsCaption) {
    // Five bytes aren't a multiple of three, so the encoded text ends in padding, and the closing
    // zero byte must survive decoding for the vectors to compare equal.
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};
    // The caption key is left out on purpose; a record without it still reads, while a missing
    // data_b64 or width is a fault.
    const auto read = read_link_cmd({{"kind", "image"},
                                     {"data_b64", encode_base64(jpeg)},
                                     {"width", 320},
                                     {"height", 240},
                                     {"quality", 50}});
    // The result stays in a named local because this reference points into it for all the checks
    // that follow.
    const auto& image = std::get<cmd::Image>(read.value());
    EXPECT_EQ(image.bytes, jpeg);
    EXPECT_EQ(image.caption, "");
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 240);
    EXPECT_EQ(image.quality, 50);
    // A picture of exactly the limit passes; the refusal table holds the same call with one byte
    // more.
    EXPECT_TRUE(read_link_cmd({{"kind", "image"},
                               {"data_b64", b64(kMaxPictureBytes)},
                               {"width", 1},
                               {"height", 1},
                               {"quality", 1}})
                    .ok());
}

TEST(LinkCmdReader, RefusesWithTheReadersText) {
    // Valid as it stands, so a case built from it by with or without fails only for the part it
    // changes.
    const json image = {
        {"kind", "image"}, {"data_b64", "AAAA"}, {"width", 320}, {"height", 240}, {"quality", 50}};
    const auto with = [&image](const char* key, json value) {
        json changed = image;
        changed[key] = std::move(value);
        return changed;
    };
    // Takes several keys so that a case can remove two at once and show which one the error names.
    const auto without = [&image](std::initializer_list<const char*> keys) {
        json changed = image;
        for (const char* key : keys) changed.erase(key);
        return changed;
    };
    // The numbers sit just outside each type or well past it: 256 and -1 for u8, 70000 against the
    // u16 maximum of 65535. A level of 2.0 is refused although its value is whole, because its
    // JSON type is floating point. "AAA" is one character short of a Base64 group of four, and the
    // line feed is symbol 10 after four good characters, hence offset 4. The 400000 characters
    // stand for 300000 bytes.
    const struct {
        json value;
        std::string error;
    } cases[] = {
        {json("cq"), "invalid type: string \"cq\", expected internally tagged enum LinkCmd"},
        {{{"on", true}}, "missing field `kind`"},
        {{{"kind", 3}}, "invalid type: integer `3`, expected a string"},
        {{{"kind", "CQ"}, {"on", true}},
         "unknown variant `CQ`, expected one of `cq`, `call`, `text`, `image`, "
         "`cancel_image`, `pause`, `disconnect`, `abort`, `max_level`, `lock` or "
         "`accept`"},
        {{{"kind", "cq"}}, "missing field `on`"},
        {{{"kind", "cq"}, {"on", 1}}, "invalid type: integer `1`, expected a boolean"},
        {{{"kind", "call"}, {"call", nullptr}}, "invalid type: null, expected a string"},
        {{{"kind", "max_level"}, {"level", 2.0}}, "invalid type: floating point `2.0`, expected u8"},
        {{{"kind", "max_level"}, {"level", 256}}, "invalid value: integer `256`, expected u8"},
        {{{"kind", "lock"}, {"level", -1}}, "invalid value: integer `-1`, expected u8"},
        {with("width", 70000), "invalid value: integer `70000`, expected u16"},
        // The first missing field in the record's order is named, and a wrong type is met
        // before anything is found missing.
        {without({"data_b64"}), "missing field `data_b64`"},
        {without({"width", "quality"}), "missing field `width`"},
        {json{{"kind", "image"}, {"width", "x"}}, "invalid type: string \"x\", expected u16"},
        // Base64 as the page writes it, and nothing else: no line breaks, padding required.
        {with("data_b64", "AAAA\nAAAA"),
         "the picture's data_b64 is not valid Base64: Invalid symbol 10, offset 4."},
        {with("data_b64", "AAA"), "the picture's data_b64 is not valid Base64: Invalid padding"},
        {with("data_b64", b64(kMaxPictureBytes + 1)),
         "the picture is larger than the 100000 bytes WYR-Link sends"},
        {with("data_b64", std::string(400000, 'A')),
         "the picture is larger than the 100000 bytes WYR-Link sends"},
    };
    // The dump is cut to 80 characters so that a failing picture case doesn't print hundreds of
    // thousands of them.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.value), c.error) << c.value.dump().substr(0, 80);
}

TEST(StartOptsReader, FillsTheDefaults) {
    // Only the call, locator and level are given; each value checked below them comes from the
    // reader itself.
    const StartOpts o = read_start_opts({{"call", "K1ABC"}, {"locator", "FN42"}, {"level", 70}}).value();
    EXPECT_EQ(o.call, "K1ABC");
    EXPECT_EQ(o.locator, "FN42");
    // The JSON holds the integer 70, so this also shows that level takes whole numbers, unlike
    // max_level, which refuses 2.0.
    EXPECT_EQ(o.level, 70.0);
    EXPECT_EQ(o.input, std::nullopt);
    EXPECT_EQ(o.output, std::nullopt);
    EXPECT_EQ(o.channel, "");
    EXPECT_EQ(o.ptt, "");
    EXPECT_EQ(o.ptt_delay_ms, 250u);
    EXPECT_EQ(o.beacon_hz, 1200.0);
    EXPECT_EQ(o.max_level, 4);
    EXPECT_EQ(o.lock_level, std::nullopt);
    EXPECT_TRUE(o.accept_calls);
    EXPECT_EQ(o.id_minutes, 10u);
}

TEST(StartOptsReader, ReadsEveryOption) {
    // Values differ from the defaults where a default exists, so an option that was ignored would
    // show. The null output reads as nullopt, and the unknown "future" object is skipped.
    const StartOpts o = read_start_opts({{"call", " k1abc "},
                                         {"locator", "fn42"},
                                         {"input", "pulse"},
                                         {"channel", "Right"},
                                         {"output", nullptr},
                                         {"level", 55.5},
                                         {"ptt", "cat"},
                                         {"ptt_delay_ms", 2000},
                                         {"beacon_hz", 3000},
                                         {"max_level", 9},
                                         {"lock_level", 2},
                                         {"accept_calls", false},
                                         {"id_minutes", 0},
                                         {"future", {{"x", 1}}}})
                            .value();
    EXPECT_EQ(o.call, " k1abc ");  // trimmed only for the check, passed on as sent
    EXPECT_EQ(o.input, "pulse");
    EXPECT_EQ(o.channel, "Right");
    EXPECT_EQ(o.output, std::nullopt);
    EXPECT_EQ(o.level, 55.5);
    EXPECT_EQ(o.ptt_delay_ms, 2000u);
    EXPECT_EQ(o.beacon_hz, 3000.0);
    EXPECT_EQ(o.max_level, 9);
    EXPECT_EQ(o.lock_level, 2);
    EXPECT_FALSE(o.accept_calls);
    // Zero is a value of its own here and must not be replaced by the default of 10.
    EXPECT_EQ(o.id_minutes, 0u);
}

TEST(StartOptsReader, Refuses) {
    // Holds just the three keys the defaults test gives, so a case made from it carries one fault.
    const json base = {{"call", "K1ABC"}, {"locator", "FN42"}, {"level", 70}};
    const auto with = [&base](const char* key, json value) {
        json changed = base;
        changed[key] = std::move(value);
        return changed;
    };
    // A record with only a level lacks both call and locator, and the error names call, the first
    // of them. The null cases mark fields that can't be nulled: channel is a plain string, whereas
    // output accepts null.
    const struct {
        json value;
        std::string error;
    } cases[] = {
        {json::array(), "invalid type: sequence, expected struct StartOpts"},
        {json{{"call", "K1ABC"}, {"locator", "FN42"}}, "missing field `level`"},
        {json{{"level", 70}}, "missing field `call`"},
        {with("level", "70"), "invalid type: string \"70\", expected a number"},
        {with("max_level", 300), "invalid value: integer `300`, expected u8"},
        {with("max_level", 2.0), "invalid type: floating point `2.0`, expected u8"},
        {with("ptt_delay_ms", -1), "invalid value: integer `-1`, expected u64"},
        {with("lock_level", "auto"), "invalid type: string \"auto\", expected u8"},
        {with("accept_calls", nullptr), "invalid type: null, expected a boolean"},
        {with("channel", nullptr), "invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        // The result is kept so that its success is ruled out before error() is read; the
        // assertion ends the test at the first record that was wrongly accepted.
        const auto read = read_start_opts(c.value);
        ASSERT_FALSE(read.ok()) << c.value.dump();
        EXPECT_EQ(read.error().text, c.error) << c.value.dump();
    }
}

}  // namespace
}  // namespace wyr::link_app
