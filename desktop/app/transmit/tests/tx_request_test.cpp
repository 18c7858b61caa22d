/*
 * Checks how the `req` argument of tx_start becomes a TxRequest. Each case is wrapped as the
 * command would receive it and read through the same Args reader, either as an object with named
 * fields or as an array with fields by position. Accepted requests are compared field by field,
 * refused ones by their exact error text.
 */
#include "tx_request.hpp"

#include <gtest/gtest.h>

namespace wyr::transmit {
namespace {

// Throws ArgumentError when the request does not fit; refusal() turns that into text.
TxRequest read(const Json& req) {
    return read_tx_request(Args("tx_start", Json{{"req", req}}), "req");
}

// The word "accepted" matches none of the expected errors, so a request that should have been
// refused shows up as a plain mismatch.
std::string refusal(const Json& req) {
    try {
        read(req);
    } catch (const ArgumentError& refused) {
        return refused.what();
    }
    return "accepted";
}

TEST(TxRequestReading, AnObjectTakesDefaultsForWhatIsAbsent) {
    // Frequency and level are the two fields without a default. The whole number 1500 is taken as
    // a double, and an unknown key is ignored.
    const TxRequest request = read({{"freq_hz", 1500}, {"level", 80.5}, {"unknown", "ignored"}});
    EXPECT_EQ(request.message, "");
    EXPECT_EQ(request.freq_hz, 1500.0);
    EXPECT_EQ(request.level, 80.5);
    EXPECT_EQ(request.output, std::nullopt);
    EXPECT_EQ(request.ptt, "");
    EXPECT_EQ(request.ptt_delay_ms, 200u);
    EXPECT_EQ(request.parity, std::nullopt);
    EXPECT_EQ(request.tune_s, std::nullopt);
    EXPECT_FALSE(request.ft4);
    EXPECT_FALSE(request.from_phone);
}

TEST(TxRequestReading, AnArrayOfNineOrTenIsTheFieldsInOrder) {
    // The order is message, freq_hz, level, output, ptt, ptt_delay_ms, parity, tune_s, ft4, then
    // from_phone, which may be left out and is then false. Null stands for absent in the optional
    // fields.
    const TxRequest request =
        read(Json::array({"CQ K1ABC FN42", 1200.5, 100, nullptr, "cat", 300, 1, nullptr, true}));
    EXPECT_EQ(request.message, "CQ K1ABC FN42");
    EXPECT_EQ(request.freq_hz, 1200.5);
    EXPECT_EQ(request.output, std::nullopt);
    EXPECT_TRUE(request.keys_by_cat());
    EXPECT_EQ(request.ptt_delay_ms, 300u);
    EXPECT_EQ(request.parity, 1);
    EXPECT_TRUE(request.ft4);
    const TxRequest tune = read(Json::array({"", 1000, 50, "Speakers", "vox", 0, nullptr, 5, false}));
    EXPECT_EQ(tune.tune_s, 5.0);
    EXPECT_EQ(tune.output, "Speakers");
    EXPECT_FALSE(tune.keys_by_cat());
    EXPECT_FALSE(tune.from_phone);
    EXPECT_TRUE(read(Json::array({"CQ K1ABC FN42", 1200, 50, nullptr, "cat", 300, nullptr, nullptr, false, true})).from_phone);
}

TEST(TxRequestReading, RefusesWhatDoesNotFit) {
    const std::string prefix = "invalid args `req` for command `tx_start`: ";
    // The cases sit close to the limits: parity 256 is one past the largest u8, and arrays of 3
    // and 11 fall on either side of the nine or ten allowed. A null message is refused although a
    // missing one reads as empty.
    const struct {
        Json req;
        std::string error;
    } cases[] = {
        {{{"freq_hz", 1500}}, "missing field `level`"},
        {{{"level", 50}}, "missing field `freq_hz`"},
        {{{"freq_hz", 1500}, {"level", 50}, {"message", nullptr}}, "invalid type: null, expected a string"},
        {{{"freq_hz", 1500}, {"level", 50}, {"ptt_delay_ms", 1.5}},
         "invalid type: floating point `1.5`, expected u64"},
        {{{"freq_hz", 1500}, {"level", 50}, {"ptt_delay_ms", -1}},
         "invalid value: integer `-1`, expected u64"},
        {{{"freq_hz", 1500}, {"level", 50}, {"parity", 256}}, "invalid value: integer `256`, expected u8"},
        {{{"freq_hz", 1500}, {"level", 50}, {"ft4", 1}}, "invalid type: integer `1`, expected a boolean"},
        {{{"freq_hz", "1500"}, {"level", 50}}, "invalid type: string \"1500\", expected f64"},
        {Json::array({"CQ", 1500, 50}), "invalid length 3, expected struct TxRequest with at least 9 elements"},
        {Json::array({"", 1, 1, nullptr, "", 0, nullptr, nullptr, false, 1}),
         "invalid type: integer `1`, expected a boolean"},
        {Json::array({"", 1, 1, nullptr, "", 0, nullptr, nullptr, false, true, 1}),
         "invalid length 11, expected struct TxRequest with at most 10 elements"},
        {{{"freq_hz", 1500}, {"level", 50}, {"from_phone", "yes"}},
         "invalid type: string \"yes\", expected a boolean"},
        {"CQ K1ABC FN42", "invalid type: string \"CQ K1ABC FN42\", expected struct TxRequest"},
    };
    // Dumps the request on a mismatch, since the loop would otherwise not show which case failed.
    for (const auto& c : cases) EXPECT_EQ(refusal(c.req), prefix + c.error) << c.req.dump();
}

}  // namespace
}  // namespace wyr::transmit
