// "wyrlog.json" as it is read and written: the strict reading rules and the exact text written.
#include "wyrlog_file.hpp"

#include <gtest/gtest.h>

namespace wyr::logbook {
namespace {

const std::string kContact =
    R"({"id":1,"call":"K1ABC","grid":"FN42","band":"20m","mode":"FT8","freq_hz":14074000,"time_ms":1700000000000,)"
    R"("rst_sent":"-10","rst_rcvd":"-12","comment":"caf\u00e9 \"q\"\t\u0001","my_call":"DL1ABC","my_grid":"JO62"})";

std::string record_with(const std::string& queue, const std::string& sent = "7", const std::string& extra = "") {
    return R"({"enabled":true,"server":"https://wyrlog.example","key":"",)" + extra + R"("queue":)" + queue +
           R"(,"sent":)" + sent + R"(,"blocked":false})";
}

TEST(WyrlogFile, WritesCompactlyInTheFixedOrderAndReadsItBack) {
    const auto read = read_wyrlog_file(record_with("[" + kContact + "]"));
    ASSERT_TRUE(read.ok()) << read.error().text;
    const SavedWyrlog& saved = read.value();
    ASSERT_EQ(saved.queue.size(), 1u);
    EXPECT_EQ(saved.queue[0].comment, "café \"q\"\t\x01");
    EXPECT_EQ(saved.sent, 7u);
    EXPECT_EQ(write_wyrlog_file(saved, saved.key),
              R"({"enabled":true,"server":"https://wyrlog.example","key":"","queue":[{"id":1,"call":"K1ABC",)"
              R"("grid":"FN42","band":"20m","mode":"FT8","freq_hz":14074000,"time_ms":1700000000000,)"
              R"("rst_sent":"-10","rst_rcvd":"-12","comment":"café \"q\"\t\u0001","my_call":"DL1ABC","my_grid":"JO62"}],)"
              R"("sent":7,"blocked":false})");
    EXPECT_EQ(read_wyrlog_file(write_wyrlog_file(saved, saved.key)).value(), saved);
}

TEST(WyrlogFile, PositionalFormsAndOtherMembersReadLikeTheObjectForm) {
    const SavedWyrlog expected = read_wyrlog_file(record_with("[" + kContact + "]")).value();
    const std::string positional_contact =
        R"([1,"K1ABC","FN42","20m","FT8",14074000,1700000000000,"-10","-12","caf\u00e9 \"q\"\t\u0001","DL1ABC","JO62"])";
    const std::pair<const char*, std::string> cases[] = {
        {"positional record", R"([true,"https://wyrlog.example","",[)" + kContact + "],7,false]"},
        {"positional contact", record_with("[" + positional_contact + "]")},
        {"extra members", record_with("[" + kContact + "]", "7", R"("later":{"x":[1,null]},)")},
        {"white space around", "\n\t " + record_with("[" + kContact + "]") + " \r\n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const auto read = read_wyrlog_file(text);
        ASSERT_TRUE(read.ok()) << read.error().text;
        EXPECT_EQ(read.value(), expected);
    }
}

TEST(WyrlogFile, RefusesAFileThatBreaksAnyRule) {
    const std::string contact_without_grid =
        R"({"id":1,"call":"K1ABC","grid":"FN42","band":"20m","mode":"FT8","freq_hz":1,"time_ms":1,)"
        R"("rst_sent":"","rst_rcvd":"","comment":"","my_call":""})";
    std::string contact_twice_call = kContact;
    contact_twice_call.insert(1, R"("call":"X",)");
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"white space only", " \n "},
        {"empty object", "{}"},
        {"no blocked", R"({"enabled":true,"server":"","key":"","queue":[],"sent":0})"},
        {"negative sent", record_with("[]", "-1")},
        {"fractional sent", record_with("[]", "1.5")},
        {"exponent sent", record_with("[]", "1e3")},
        {"sent past 64 bits", record_with("[]", "18446744073709551616")},
        {"null server", R"({"enabled":true,"server":null,"key":"","queue":[],"sent":0,"blocked":false})"},
        {"enabled as a number", R"({"enabled":1,"server":"","key":"","queue":[],"sent":0,"blocked":false})"},
        {"queue not a list", record_with("{}")},
        {"member twice", record_with("[]", "0", R"("sent":1,)")},
        {"contact member twice", record_with("[" + contact_twice_call + "]")},
        {"contact missing a member", record_with("[" + contact_without_grid + "]")},
        {"contact id fractional", record_with(R"([[1.5,"K","","","",0,0,"","","","",""]])")},
        {"contact too short", record_with(R"([[1,"K","","","",0,0,"","","","",]])")},
        {"five values", R"([true,"","",[],0])"},
        {"text after the value", record_with("[]") + "x"},
        {"two values", record_with("[]") + record_with("[]")},
        {"not JSON", "enabled=true"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read_wyrlog_file(text).ok());
    }
}

}  // namespace
}  // namespace wyr::logbook
