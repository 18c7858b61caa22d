/*
 * Pins the envelope's JSON text, the base64 inside it, the clear welcome and control records, and
 * the repair of ill-formed UTF-8 in error text. Writer tests either compare the exact text or send
 * it back through parse_envelope, so a failure in the latter can lie in the reader as well. Reader
 * tests start from handwritten JSON, which lets them hold duplicate keys and out-of-range numbers
 * that the writer is not asked to produce. The tests share constants and small helpers but no
 * changing state, so they may run in any order.
 */
#include "wyr/remote/wire.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace wyr::remote {
namespace {

// The length comes from the view, so no terminating zero ends up in the bytes.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Adds nothing but the braces: commas, order and repeated keys stay as the caller wrote them,
// which the refusal cases rely on.
std::string envelope_text(std::string_view fields) {
    return "{" + std::string(fields) + "}";
}

constexpr std::string_view kGood =
    R"("v":1,"kind":"data","device_id":"dev-1","seq":7,"ts":1700000000000,"nonce":"AAAAAAAAAAAAAAAA","payload":"")";

// The lengths 0 to 6 cover each remainder modulo 3: none left over gives no padding, one byte
// gives "==" ("foob"), two give "=" ("fooba").
TEST(Base64, Rfc4648VectorsBothWays) {
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(bytes(plain)), encoded);
        // A refused decode compares unequal to the expected bytes, so it fails here without an
        // empty result being read.
        EXPECT_EQ(base64_decode(encoded), bytes(plain)) << encoded;
    }
}

// "Zh==" and "Zm9=" have the right length and padding but non-zero spare bits: h is 33, binary
// 100001, and just its top two bits belong to the byte. The other rows break the padding, add
// white space or use the "-" and "_" of the URL alphabet.
TEST(Base64, RefusesEveryNonCanonicalForm) {
    for (const std::string_view text : {"Zg", "Zg=", "Zh==", "Zm9=", "Zm8", "Z===", "Zg==Zg==", "Zm9v\n", "Zm 9",
                                        "Zm-v", "Zm_v", "=Zm9"}) {
        EXPECT_FALSE(base64_decode(text)) << text;
    }
}

TEST(EnvelopeWriter, WritesSevenKeysInOrderCompactly) {
    const Bytes nonce(12, 0);
    // The time is passed in so that the whole text can be compared. Twelve zero bytes are 96 bits,
    // hence sixteen A characters without padding, and the quote in the device id must come out
    // escaped.
    const std::string text = encode_envelope_at(1234, EnvelopeKind::data, "dev\"1", 42, nonce, bytes("hi"));
    EXPECT_EQ(text, R"({"v":1,"kind":"data","device_id":"dev\"1","seq":42,"ts":1234,"nonce":"AAAAAAAAAAAAAAAA","payload":"aGk="})");
}

// The stamp cannot be known beforehand, so two readings of the same clock enclose it; a stamp
// shifted by a correction would fall outside them.
TEST(EnvelopeWriter, StampsTheUncorrectedClock) {
    const auto before = wall_clock_ms();
    const auto envelope = parse_envelope(encode_envelope(EnvelopeKind::ping, "d", 0, {}, {}));
    // Stops the test on a failed parse, as the lines below read the value.
    ASSERT_TRUE(envelope.ok());
    EXPECT_GE(envelope.value().ts, before);
    EXPECT_LE(envelope.value().ts, wall_clock_ms());
    EXPECT_TRUE(envelope.value().nonce.empty());
    EXPECT_TRUE(envelope.value().payload.empty());
}

TEST(EnvelopeWriter, HelloCarriesTheDecoderRecordInOrder) {
    const auto envelope = parse_envelope(encode_hello("decoder", "tok", "dev-1"));
    ASSERT_TRUE(envelope.ok());
    EXPECT_EQ(envelope.value().kind, EnvelopeKind::hello);
    EXPECT_EQ(envelope.value().seq, 0u);
    EXPECT_TRUE(envelope.value().nonce.empty());
    // parse_envelope has already undone the base64, so these bytes are the JSON record itself. Its
    // app_device_id is written as null, not left out.
    const std::string payload(envelope.value().payload.begin(), envelope.value().payload.end());
    EXPECT_EQ(payload, R"({"role":"decoder","account_token":"tok","device_id":"dev-1","app_device_id":null})");
}

// Sixteen A characters are 12 zero bytes, and a trailing line feed is white space.
TEST(EnvelopeReader, ReadsAGoodEnvelope) {
    const auto envelope = parse_envelope(envelope_text(kGood) + "\n");
    // The error text is evaluated only when the assertion fails, so a good envelope is never asked
    // for its error.
    ASSERT_TRUE(envelope.ok()) << envelope.error().text;
    EXPECT_EQ(envelope.value().kind, EnvelopeKind::data);
    EXPECT_EQ(envelope.value().device_id, "dev-1");
    EXPECT_EQ(envelope.value().seq, 7u);
    // This time does not fit in 32 bits, so a narrower field would show up here.
    EXPECT_EQ(envelope.value().ts, 1700000000000);
    EXPECT_EQ(envelope.value().nonce, Bytes(12, 0));
}

// An unknown key is skipped, yet a repeated key is refused even inside an unknown object. Version
// 2 passes while 256, -1 and 1.0 do not. The number rows sit on the edges: seq takes 2^64 - 1 but
// not 2^64, and ts takes -2^63 but not 2^63. Nonce "AA" lacks its padding, and "AB==" has non-zero
// spare bits.
TEST(EnvelopeReader, AcceptsAndRefusesByTheRules) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // Serves the rows that vary what stands before it. A row that changes one of these fields
    // spells them all out, as appending this would repeat the key and be refused for that instead.
    const std::string rest = R"("device_id":"d","seq":1,"ts":2,"nonce":"","payload":"")";
    const Case cases[] = {
        {envelope_text(R"("v":2,"kind":"data",)" + rest), true},
        {envelope_text(R"("v":1,"kind":"data","extra":{"a":[1,2]},)" + rest), true},
        {envelope_text(R"("v":1,"kind":"data","device_id":"d","seq":18446744073709551615,"ts":-9223372036854775808,"nonce":"","payload":"")"), true},
        {" \t\r\n" + envelope_text(R"("v":1,"kind":"pair",)" + rest) + " \r\n", true},
        {envelope_text(R"("v":256,"kind":"data",)" + rest), false},
        {envelope_text(R"("v":-1,"kind":"data",)" + rest), false},
        {envelope_text(R"("v":1.0,"kind":"data",)" + rest), false},
        {envelope_text(R"("v":1,"kind":"Data",)" + rest), false},
        {envelope_text(R"("v":1,"kind":"ack",)" + rest), false},
        {envelope_text(R"("v":1,"kind":"data","device_id":"d","seq":1,"nonce":"","payload":"")"), false},
        {envelope_text(R"("v":1,"kind":"data","device_id":"d","seq":1,"seq":2,"ts":2,"nonce":"","payload":"")"), false},
        {envelope_text(R"("v":1,"kind":"data","device_id":"d","seq":18446744073709551616,"ts":2,"nonce":"","payload":"")"), false},
        {envelope_text(R"("v":1,"kind":"data","device_id":"d","seq":1e2,"ts":2,"nonce":"","payload":"")"), false},
        {envelope_text(R"("v":1,"kind":"data","device_id":"d","seq":-1,"ts":2,"nonce":"","payload":"")"), false},
        {envelope_text(R"("v":1,"kind":"data","device_id":"d","seq":1,"ts":9223372036854775808,"nonce":"","payload":"")"), false},
        {envelope_text(R"("v":1,"kind":"data","device_id":7,"seq":1,"ts":2,"nonce":"","payload":"")"), false},
        {envelope_text(R"("v":1,"kind":"data","device_id":"d","seq":1,"ts":2,"nonce":"AA","payload":"")"), false},
        {envelope_text(R"("v":1,"kind":"data","device_id":"d","seq":1,"ts":2,"nonce":"AB==","payload":"")"), false},
        {envelope_text(R"("v":1,"kind":"data","x":{"k":1,"k":2},)" + rest), false},
        {envelope_text(R"("v":1,"kind":"data",)" + rest) + "x", false},
        {envelope_text(R"("v":1,"kind":"data",)" + rest) + "{}", false},
        {"[1]", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_envelope(c.text).ok(), c.accepted) << c.text;
}

// A welcome must have a boolean peer_online, while the controller's id may be missing but must be
// a string when present. A control state has no required key and also accepts null for the id, but
// it must still be an object.
TEST(ClearRecords, WelcomeAndControlState) {
    const auto welcome = [](std::string_view text) { return parse_welcome_info(bytes(text)); };
    ASSERT_TRUE(welcome(R"({"peer_online":true})").ok());
    EXPECT_FALSE(welcome(R"({"peer_online":true})").value().controller_app_device_id);
    const auto with_controller = welcome(R"({"peer_online":false,"controller_app_device_id":"ph-1","x":1})");
    ASSERT_TRUE(with_controller.ok());
    EXPECT_EQ(with_controller.value().controller_app_device_id, "ph-1");
    for (const std::string_view bad : {R"({"controller_app_device_id":"a"})", R"({"peer_online":1})",
                                       R"({"peer_online":true,"peer_online":true})", R"({"peer_online":true} x)",
                                       R"({"peer_online":true,"controller_app_device_id":5})"}) {
        EXPECT_FALSE(welcome(bad).ok()) << bad;
    }
    const auto control = [](std::string_view text) { return parse_control_state(bytes(text)); };
    ASSERT_TRUE(control("{}").ok());
    EXPECT_FALSE(control("{}").value().controller_app_device_id);
    ASSERT_TRUE(control(R"({"controller_app_device_id":null})").ok());
    EXPECT_EQ(control(R"({"controller_app_device_id":"p"})").value().controller_app_device_id, "p");
    EXPECT_FALSE(control("[]").ok());
}

// One U+FFFD (EF BF BD) stands for each subpart, not for each byte: the cut-off four-byte sequence
// F0 9F 98 gives one. After ED only 80 to 9F may follow, so in ED A0 80 each byte fails alone and
// gives three. Well-formed text passes unchanged.
TEST(ErrorText, ReplacesEachMaximalIllFormedSubpart) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"o\xFFk", "o\xEF\xBF\xBDk"},
        // A truncated three-byte sequence is one subpart, not two.
        {"a\xE2\x82z", "a\xEF\xBF\xBDz"},
        // A surrogate's lead byte starts no valid sequence with 0xA0 after it.
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(error_text(bytes(in)), out);
}

}  // namespace
}  // namespace wyr::remote
