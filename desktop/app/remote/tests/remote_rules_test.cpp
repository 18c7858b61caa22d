/*
 * Checks the pure functions that decide whether a request is let in and what is read from it,
 * mostly through tables of input and expected result. The checks cover the source address, the
 * Host and Origin headers, the content type, the PIN in a login body and the poll position in a
 * query. The last tests cover the script marker put into the index page and the trimming and
 * counting of a PIN. No server runs here and the tests share no state.
 */
#include "remote_rules.hpp"

#include <gtest/gtest.h>

namespace {

using boost::asio::ip::make_address_v4;
using namespace wyr::remote;

TEST(RemoteRules, SourcesOfTheHomeNetworkOnly) {
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true},       {"127.255.0.9", true},      {"10.1.2.3", true},
        {"172.16.0.1", true},      {"172.31.255.255", true},   {"172.32.0.1", false},
        {"172.15.255.255", false}, {"192.168.1.20", true},     {"192.169.0.1", false},
        {"169.254.3.4", true},     {"100.64.0.1", true},       {"100.127.255.255", true},
        {"100.128.0.1", false},    {"100.63.255.255", false},  {"8.8.8.8", false},
        {"0.0.0.0", false},        {"255.255.255.255", false}, {"11.0.0.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(source_allowed(make_address_v4(c.address)), c.allowed) << c.address;
}

TEST(RemoteRules, HostNamesUsOnlyByAddressOrOwnName) {
    const struct {
        const char* host;
        std::uint16_t port;
        bool allowed;
    } cases[] = {
        {"192.168.1.5:8765", 8765, true},
        {"127.0.0.1:8765", 8765, true},
        {"localhost:8765", 8765, true},
        {"LocalHost:8765", 8765, true},
        {"shack-pc:8765", 8765, true},
        {"SHACK-PC.local:8765", 8765, true},
        {"shack-pc.lan:8765", 8765, false},
        {"evil.example.com:8765", 8765, false},
        {"192.168.1.5.nip.io:8765", 8765, false},
        {"192.168.1.5", 8765, false},
        {"192.168.1.5:8766", 8765, false},
        {"192.168.1.5", 80, true},
        {"192.168.1:8765", 8765, false},
        {"999.1.1.1:8765", 8765, false},
        {":8765", 8765, false},
        {"", 8765, false},
        {".local:8765", 8765, false},
    };
    for (const auto& c : cases) EXPECT_EQ(host_allowed(c.host, c.port, "shack-pc"), c.allowed) << c.host;
    // With an empty machine name, a plain comparison with name plus ".local" would accept this
    // host.
    EXPECT_FALSE(host_allowed(".local:8765", 8765, "")) << "no machine name matches nothing";
}

TEST(RemoteRules, OriginAndContentType) {
    EXPECT_TRUE(origin_allowed("http://192.168.1.5:8765", "192.168.1.5:8765"));
    EXPECT_TRUE(origin_allowed("http://shack-pc.local:8765", "SHACK-PC.local:8765"));
    EXPECT_FALSE(origin_allowed("https://192.168.1.5:8765", "192.168.1.5:8765"));
    EXPECT_FALSE(origin_allowed("http://evil.example.com", "192.168.1.5:8765"));
    EXPECT_FALSE(origin_allowed("null", "192.168.1.5:8765"));
    // The expected origin is a prefix of this one, so the comparison must run to the end of the
    // text.
    EXPECT_FALSE(origin_allowed("http://192.168.1.5:87650", "192.168.1.5:8765"));

    EXPECT_TRUE(is_json_content_type("application/json"));
    EXPECT_TRUE(is_json_content_type("Application/JSON; charset=utf-8"));
    EXPECT_FALSE(is_json_content_type("text/plain"));
    EXPECT_FALSE(is_json_content_type("application/x-www-form-urlencoded"));
    EXPECT_FALSE(is_json_content_type("application/jsonp"));
    EXPECT_FALSE(is_json_content_type(""));
}

TEST(RemoteRules, PinOfALoginBody) {
    const struct {
        const char* body;
        std::optional<std::string> pin;
    } cases[] = {
        {R"({"pin":"1234"})", "1234"},
        {R"({ "pin" :  "1234" })", "1234"},
        {"{\"pin\"\n:\t\"12 34\"}", "12 34"},
        {R"({"other":"x","pin":"5678"})", "5678"},
        {R"({"pin":"12\"34"})", "12\"34"},
        {R"({"pin":"12\\34"})", "12\\34"},
        {R"({"pin":"\u0031"})", "u0031"},
        {R"({"pin":1234})", std::nullopt},
        {R"({"pin":"1234)", std::nullopt},
        {R"({"pin":"1234\)", std::nullopt},
        {R"({"pin" "1234"})", std::nullopt},
        {R"({"PIN":"1234"})", std::nullopt},
        {"", std::nullopt},
        {R"("pin":)", std::nullopt},
        {R"({"pin":""})", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_pin(c.body), c.pin) << c.body;
}

TEST(RemoteRules, PinComparison) {
    EXPECT_TRUE(pin_matches("482913", "482913"));
    EXPECT_FALSE(pin_matches("482913", "482914"));
    EXPECT_FALSE(pin_matches("482913", "48291"));
    EXPECT_FALSE(pin_matches("482913", "4829130"));
    // The second text is five bytes long with a NUL at its end; a comparison that stopped at the
    // NUL would take the two as equal.
    EXPECT_FALSE(pin_matches("4829", std::string("4829\0", 5)));
    EXPECT_FALSE(pin_matches("482913", ""));
}

// The first parameter named exactly "after" decides, even when its value is bad: after=abc&after=5
// gives 0. Signs, trailing letters and values over 64 bits also give 0, which asks for everything
// still kept.
TEST(RemoteRules, PollPosition) {
    const struct {
        const char* query;
        std::uint64_t after;
    } cases[] = {
        {"after=7", 7},
        {"x=1&after=7", 7},
        {"after=3&after=9", 3},
        {"after=abc", 0},
        {"after=", 0},
        {"after=-1", 0},
        {"after=+1", 0},
        {"after=12x", 0},
        {"after=18446744073709551615", 18446744073709551615ULL},
        {"after=18446744073709551616", 0},
        {"", 0},
        {"xafter=5", 0},
        {"after=abc&after=5", 0},
        {"&&after=4", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(read_after(c.query), c.after) << c.query;
}

TEST(RemoteRules, MarkerGoesRightAfterTheFirstHead) {
    const std::string marker = "<script>window.__QV_REMOTE__=1</script>";
    EXPECT_EQ(mark_index_page("<html><head><title>x</title></head><head></html>"),
              "<html><head>" + marker + "<title>x</title></head><head></html>");
    EXPECT_EQ(mark_index_page("<p>no head</p>"), marker + "<p>no head</p>");
    EXPECT_EQ(mark_index_page("<head>\xff"), "<head>" + marker + "\xef\xbf\xbd") << "invalid UTF-8 is repaired";
}

TEST(RemoteRules, PinIsTrimmedAndCountedInCharacters) {
    EXPECT_EQ(trimmed_pin("  1234 \t"), "1234");
    EXPECT_EQ(utf8_length("1234"), 4U);
    // Six bytes make three characters, so a minimum length counts what the user typed and not its
    // encoding.
    EXPECT_EQ(utf8_length("\xc3\xa9\xc3\xa9\xc3\xa9"), 3U);
}

}  // namespace
