// The one strict reader of a contact argument, in its object and positional forms.
#include "qso_dto_reader.hpp"

#include <gtest/gtest.h>

namespace wyr::log {
namespace {

// Feeds read_qso_dto and read_qso_dto_list with JSON built here and checks either the record read
// or the exact text of the refusal. full_record and positional_record describe the same contact in
// the two accepted forms, and the tests derive their good and bad variants by changing one thing
// in a copy. Because the two are compared with each other, a change to one must be made in the
// other as well.
Json full_record() {
    return Json{{"id", 5},           {"call", "K1ABC"},     {"grid", "FN42"},      {"band", "20m"},
                {"mode", "FT8"},     {"freq_hz", 14074000}, {"time_ms", -1},       {"rst_sent", "-10"},
                {"rst_rcvd", "-12"}, {"comment", ""},       {"my_call", "DL1ABC"}, {"my_grid", "JO62"}};
}

// The place in the array decides the field, so the order must stay that of full_record: id first,
// my_grid last.
Json positional_record() {
    return Json::array({5, "K1ABC", "FN42", "20m", "FT8", 14074000, -1, "-10", "-12", "", "DL1ABC", "JO62"});
}

// The argument error's text, or empty when the body was accepted.
std::string refusal(const Json& qso) {
    // Only ArgumentError is turned into text; another exception would escape and fail the test.
    try {
        (void)read_qso_dto(Args("qso_add", Json{{"qso", qso}}), "qso");
        return "";
    } catch (const ArgumentError& e) {
        return e.what();
    }
}

TEST(QsoDtoReader, ObjectAndPositionalFormsReadAlikeAndRoundTrip) {
    Json extra = full_record();
    extra["state"] = "extra keys are ignored";
    const QsoDto from_object = read_qso_dto(Args("qso_add", Json{{"qso", extra}}), "qso");
    const QsoDto from_array = read_qso_dto(Args("qso_add", Json{{"qso", positional_record()}}), "qso");
    EXPECT_EQ(from_object, from_array);
    EXPECT_EQ(from_object.time_ms, -1);
    // Equality with full_record also shows that the extra key was not carried along and that an
    // unset time_off_ms is not written.
    EXPECT_EQ(qso_to_json(from_object), full_record());

    // The twelve values are the least allowed; a thirteenth is read as time_off_ms.
    Json with_end = positional_record();
    with_end.push_back(99);
    EXPECT_EQ(read_qso_dto(Args("qso_add", Json{{"qso", with_end}}), "qso").time_off_ms, 99);
}

TEST(QsoDtoReader, RefusesWithTheReasonTheUserIsShown) {
    // Takes a fresh full record and replaces one value, so each refusal has a single cause.
    const auto with = [](const char* key, Json value) {
        Json record = full_record();
        record[key] = std::move(value);
        return record;
    };
    Json without_grid = full_record();
    without_grid.erase("my_grid");
    Json short_array = positional_record();
    short_array.erase(short_array.size() - 1);
    // The number 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold, so
    // it is refused for its value and not its type. The short array has 12 - 1 = 11 elements.
    const std::pair<Json, std::string> cases[] = {
        {without_grid, "invalid args `qso` for command `qso_add`: missing field `my_grid`"},
        {with("call", nullptr), "invalid args `qso` for command `qso_add`: invalid type: null, expected a string"},
        {with("freq_hz", 14074000.5), "invalid args `qso` for command `qso_add`: invalid type: floating point "
                                      "`14074000.5`, expected i64"},
        {with("freq_hz", "14074000"), "invalid args `qso` for command `qso_add`: invalid type: string "
                                      "\"14074000\", expected i64"},
        {with("time_ms", 9223372036854775808ULL), "invalid args `qso` for command `qso_add`: invalid value: "
                                                  "integer `9223372036854775808`, expected i64"},
        {short_array, "invalid args `qso` for command `qso_add`: invalid length 11, expected struct QsoDto "
                      "with at least 12 elements"},
        {Json(3), "invalid args `qso` for command `qso_add`: invalid type: integer `3`, expected struct QsoDto"},
    };
    for (const auto& [qso, text] : cases) {
        SCOPED_TRACE(qso.dump());
        EXPECT_EQ(refusal(qso), text);
    }
}

TEST(QsoDtoReader, AListRefusesAnyBadElementUnderItsOwnKey) {
    // The good record stands first, so the refusal shows that one bad element spoils the whole
    // list. The text names `qsos`, the list's key, and not the element's place.
    Json bad = full_record();
    bad.erase("my_grid");
    const Args args("wyrlog_send_batch", Json{{"qsos", Json::array({full_record(), bad})}});
    const contract::Member member{args, "qsos"};
    try {
        (void)read_qso_dto_list(member);
        ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "invalid args `qsos` for command `wyrlog_send_batch`: missing field `my_grid`");
    }
    // Both forms may be mixed within one list.
    const Args good("wyrlog_send_batch", Json{{"qsos", Json::array({full_record(), positional_record()})}});
    EXPECT_EQ(read_qso_dto_list(contract::Member{good, "qsos"}).size(), 2u);
}

}  // namespace
}  // namespace wyr::log
