/*
 * Pins the text rules of the account client with fixed inputs and no network: how a relay address
 * becomes an account address, how a refused request is sorted and worded, and how good answers are
 * read. Several tests walk a table of inputs and expected results and print the failing row. The
 * answer readers take JSON that is already parsed, while the refusal functions take the raw status
 * and body and must cope with bodies that are not JSON. A marker token in some bodies checks that
 * reader errors do not repeat the input.
 */
#include "wyr/remote/account.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace wyr::remote {
namespace {

using nlohmann::json;

TEST(AccountBase, FollowsTheRelayAddress) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"wss://relay.example/ws", "https://relay.example"},
        {"ws://relay.example/ws", "http://relay.example"},
        {"https://relay.example/api/", "https://relay.example/api"},
        {"  wss://relay.example/ws/\n", "https://relay.example"},
        {"wss://relay.example/ws/ws", "https://relay.example/ws"},
        {"wss://relay.example//ws", "https://relay.example"},
        {"wss://relay.example/WS", "https://relay.example/WS"},
        {"WSS://relay.example/ws", "WSS://relay.example"},
        {"wss://relay.example:8443/ws///", "https://relay.example:8443"},
        {"relay.example/ws", "relay.example"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [relay, base] : cases) EXPECT_EQ(account_base(relay), base) << relay;
    // The rule itself leaves the '/' before a removed "/ws"; the clients drop it.
    EXPECT_EQ(relay_to_http_base("wss://relay.example//ws"), "https://relay.example/");
}

TEST(AccountBase, OnlyHttpsCarriesPasswords) {
    // A false result means the address is accepted; otherwise the value is the text of the
    // refusal.
    EXPECT_FALSE(insecure_base_text(account_base("wss://relay.example/ws")));
    const auto plain = insecure_base_text(account_base("ws://relay.example/ws"));
    ASSERT_TRUE(plain);
    EXPECT_NE(plain->find("ws://"), std::string::npos);
    EXPECT_NE(plain->find("wss://"), std::string::npos);
    for (const std::string_view base : {"", "ftp://relay.example", "HTTPS://relay.example", "relay.example"})
        EXPECT_TRUE(insecure_base_text(base)) << base;
    // A build that names no relay says so rather than blaming an address nobody typed.
    EXPECT_NE(insecure_base_text(account_base(""))->find("names no relay"), std::string::npos);
}

TEST(AccountRefusal, FollowsTheTable) {
    // Expected for a 404 whose body has no text under "error"; such an answer also counts as
    // offline.
    const std::string kMissing = "the account service wasn't found on the server (404). It may not be switched on yet.";
    struct Case {
        std::uint16_t status;
        std::string body;
        AccountError expected;
    };
    // Message and code are read independently: {"error":7,"code":"gone"} keeps the code and falls
    // back to the standard message. An empty "error" is still text and is kept. The last value,
    // offline, is true for the 5xx rows and for a 404 without error text. In the final row 1e400
    // makes the whole body unreadable, so its "x" is lost too.
    const Case cases[] = {
        {400, R"({"error":"Email is taken.","code":"email_taken"})", {400, "email_taken", "Email is taken.", false}},
        {400, "", {400, std::nullopt, "the server answered 400", false}},
        {401, R"({"error":""})", {401, std::nullopt, "", false}},
        {403, R"({"error":"Verify first","code":"email_not_verified"})",
         {403, "email_not_verified", "Verify first", false}},
        {404, R"({"error":"No such account."})", {404, std::nullopt, "No such account.", false}},
        {404, "", {404, std::nullopt, kMissing, true}},
        {404, "<!doctype html><h1>Not Found</h1>", {404, std::nullopt, kMissing, true}},
        {404, R"({"error":7,"code":"gone"})", {404, "gone", kMissing, true}},
        {429, R"({"error":"Too many tries, wait 45 s."})", {429, std::nullopt, "Too many tries, wait 45 s.", false}},
        {500, "oops", {500, std::nullopt, "the server answered 500", true}},
        {503, R"({"error":"Down for maintenance"})", {503, std::nullopt, "Down for maintenance", true}},
        {409, R"(["error","code"])", {409, std::nullopt, "the server answered 409", false}},
        {422, R"({"code":5})", {422, std::nullopt, "the server answered 422", false}},
        {400, R"({"error":"x","n":1e400})", {400, std::nullopt, "the server answered 400", false}},
    };
    for (const Case& c : cases) EXPECT_EQ(account_refusal(c.status, c.body), c.expected) << c.status << " " << c.body;
}

TEST(AccountRefusal, IsTheCommandsErrorObject) {
    // Comparing the dumped text also fixes the key order, which nlohmann sorts by name, and
    // requires a missing code to be written as null.
    EXPECT_EQ(account_error_json({429, std::nullopt, "Slow down.", false}).dump(),
              R"({"code":null,"message":"Slow down.","offline":false,"status":429})");
    // The j delimiter is needed because the message ends in )" and would close a plain raw string
    // early.
    EXPECT_EQ(account_error_json({0, "x", "can't reach the server (down)", true}).dump(),
              R"j({"code":"x","message":"can't reach the server (down)","offline":true,"status":0})j");
}

TEST(DecoderRefusal, SortsIntoLinkStates) {
    using P = DecoderProblem;
    struct Case {
        std::uint16_t status;
        std::string body;
        DecoderError expected;
    };
    // Status comes before body: 401 is unauthorized, and 429 or 500 to 599 unreachable, even with
    // a no_plan code, while 600 falls to other. For 403 a known code wins over the wording;
    // without one, "suspended" in lower case must stand in the JSON error text, so neither
    // "Suspended" nor the HTML page counts. The second value is a message for unreachable and
    // other, and empty for the rest.
    const Case cases[] = {
        {401, R"({"error":"suspended","code":"no_plan"})", {P::unauthorized, ""}},
        {403, R"({"error":"account suspended","code":"no_plan"})", {P::no_plan, ""}},
        {403, R"({"code":"declaration_required"})", {P::declaration_required, ""}},
        {403, R"({"error":"This account is suspended."})", {P::suspended, ""}},
        {403, R"({"error":"Account Suspended."})", {P::other, "Account Suspended."}},
        {403, R"({"error":"Forbidden","code":"other"})", {P::other, "Forbidden"}},
        {403, "<html>suspended</html>", {P::other, "server error"}},
        {429, R"({"error":"slow down","code":"no_plan"})", {P::unreachable, "server answered 429"}},
        {500, "", {P::unreachable, "server answered 500"}},
        {503, R"({"error":"maintenance"})", {P::unreachable, "server answered 503"}},
        {599, "", {P::unreachable, "server answered 599"}},
        {404, R"({"error":"no such decoder"})", {P::other, "no such decoder"}},
        {404, "<!doctype html>", {P::other, "server error"}},
        {400, "", {P::other, "server error"}},
        {600, "", {P::other, "server error"}},
    };
    for (const Case& c : cases) EXPECT_EQ(decoder_refusal(c.status, c.body), c.expected) << c.status << " " << c.body;
}

TEST(AccountAnswers, ReadTheTermsVersion) {
    // Whole numbers from 0 up become decimal text, and strings are kept, even empty ones. The
    // other rows read as "1", including 3.0 and 1e2, which the parser stores as floats. The last
    // row is the largest unsigned 64-bit number, which a signed type could not hold.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"tos_version":3})", "3"},         {R"({"tos_version":"2024-05"})", "2024-05"},
        {R"({"tos_version":""})", ""},         {R"({"tos_version":0})", "0"},
        {R"({"tos_version":-1})", "1"},        {R"({"tos_version":2.5})", "1"},
        {R"({"tos_version":3.0})", "1"},       {R"({"tos_version":1e2})", "1"},
        {R"({"tos_version":null})", "1"},      {R"({"tos_version":true})", "1"},
        {R"({})", "1"},                        {R"([3])", "1"},
        {R"({"tos_version":18446744073709551615})", "18446744073709551615"},
    };
    for (const auto& [body, version] : cases) EXPECT_EQ(read_web_info(json::parse(body)), version) << body;
}

TEST(AccountAnswers, ReadTheLinkAndTheClaim) {
    const auto link = read_account_link(json::parse(R"({"device_id":"dev-9","decoder_secret":"s3"})"), "dev-1");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->device_id, "dev-9");
    EXPECT_EQ(link->decoder_secret, "s3");
    // An empty id falls back to the caller's "dev-1". The rows below show that a missing or
    // non-text id refuses the whole answer, as does an empty secret.
    EXPECT_EQ(read_account_link(json::parse(R"({"device_id":"","decoder_secret":"s3"})"), "dev-1")->device_id, "dev-1");
    for (const std::string_view body : {R"({"decoder_secret":"s3"})", R"({"device_id":"d","decoder_secret":""})",
                                        R"({"device_id":"d"})", R"({"device_id":1,"decoder_secret":"s3"})",
                                        R"({"device_id":"d","decoder_secret":5})", R"(["d","s3"])", "null"})
        EXPECT_FALSE(read_account_link(json::parse(body), "dev-1")) << body;

    EXPECT_EQ(read_claim(json::parse(R"({"decoder_secret":"s4","x":1})")), "s4");
    // Unlike the link, a claim accepts an empty secret; a missing or non-text one gives nothing,
    // as does a body that just says pending.
    EXPECT_EQ(read_claim(json::parse(R"({"decoder_secret":""})")), "");
    for (const std::string_view body : {R"({})", R"({"decoder_secret":null})", R"({"status":"pending"})", "[]", "1"})
        EXPECT_FALSE(read_claim(json::parse(body))) << body;
}

TEST(TokenInfoReader, TakesTheObjectOrTheArray) {
    // Both forms must give this value. The array is read by position: token, tier,
    // token_expires_at, refresh_after. In the object the order is free and the extra "x" is
    // ignored.
    const TokenInfo expected{"tok", "free", 1700003600, -5};
    EXPECT_EQ(read_token_info(json::parse(
                                  R"({"refresh_after":-5,"tier":"free","token":"tok","token_expires_at":1700003600,"x":[1]})"))
                  .value(),
              expected);
    EXPECT_EQ(read_token_info(json::parse(R"(["tok","free",1700003600,-5])")).value(), expected);
    // Both ends of the signed 64-bit range must pass exactly, and an empty token and tier are
    // accepted.
    const auto limits = read_token_info(
        json::parse(R"({"token":"","tier":"","token_expires_at":9223372036854775807,"refresh_after":-9223372036854775808})"));
    ASSERT_TRUE(limits.ok());
    EXPECT_EQ(limits.value().token_expires_at, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(limits.value().refresh_after, std::numeric_limits<std::int64_t>::min());
}

TEST(TokenInfoReader, RefusesNamingTheMemberNeverItsValue) {
    // Each row pairs a body with a fragment its error must contain. Times must be stored as
    // integers, so 2.0 and 1e3 fail although they are whole. 9223372036854775808 is one past the
    // signed maximum, and the parser reads -9223372036854775809 as a float because no integer type
    // holds it. An array must have exactly four values.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"token":"SECRET-TOKEN","token_expires_at":1,"refresh_after":2})", "tier"},
        {R"({"token":"SECRET-TOKEN","tier":"free","token_expires_at":1,"refresh_after":2.5})", "refresh_after"},
        {R"({"token":"SECRET-TOKEN","tier":"free","token_expires_at":1,"refresh_after":2.0})", "refresh_after"},
        {R"({"token":"SECRET-TOKEN","tier":"free","token_expires_at":1e3,"refresh_after":2})", "token_expires_at"},
        {R"({"token":"SECRET-TOKEN","tier":"free","token_expires_at":9223372036854775808,"refresh_after":2})",
         "token_expires_at"},
        {R"({"token":"SECRET-TOKEN","tier":"free","token_expires_at":1,"refresh_after":-9223372036854775809})",
         "refresh_after"},
        {R"({"token":"SECRET-TOKEN","tier":"free","token_expires_at":1,"refresh_after":"2"})", "refresh_after"},
        {R"({"token":["SECRET-TOKEN"],"tier":"free","token_expires_at":1,"refresh_after":2})", "token"},
        {R"({"token":"SECRET-TOKEN","tier":null,"token_expires_at":1,"refresh_after":2})", "tier"},
        {R"(["SECRET-TOKEN","free",1])", "3 values"},
        {R"(["SECRET-TOKEN","free",1,2,3])", "5 values"},
        {R"(["SECRET-TOKEN",1,"free",2])", "tier"},
        {R"("SECRET-TOKEN")", "not an object"},
    };
    for (const auto& [body, named] : cases) {
        const auto read = read_token_info(json::parse(body));
        ASSERT_FALSE(read.ok()) << body;
        EXPECT_NE(read.error().text.find(named), std::string::npos) << read.error().text;
        EXPECT_EQ(read.error().text.find("SECRET"), std::string::npos) << read.error().text;
    }
}

TEST(AnswerJson, DescribesWithoutQuoting) {
    EXPECT_EQ(read_answer_json(R"( {"a":1} )").value(), json({{"a", 1}}));
    EXPECT_EQ(read_answer_json("null").value(), json(nullptr));
    // The parser's own exception text quotes input near the error, so it cannot be passed on as it
    // is. The rows put the marker in values, in trailing text, beside a bad UTF-8 byte and in a
    // key whose number overflows.
    for (const std::string_view body : {"", " \n", "{\"token\":\"SECRET-TOKEN\"", "SECRET-TOKEN", "{} SECRET-TOKEN",
                                        "<!doctype html><p>SECRET-TOKEN</p>", "{\"a\":\"\xff SECRET-TOKEN\"}",
                                        "{\"SECRET-TOKEN\":1e400}"}) {
        const auto read = read_answer_json(body);
        ASSERT_FALSE(read.ok()) << body;
        EXPECT_FALSE(read.error().text.empty());
        EXPECT_EQ(read.error().text.find("SECRET"), std::string::npos) << read.error().text;
    }
}

TEST(VersionText, AllowsOnlyAShortPlainVersion) {
    EXPECT_EQ(valid_version_text("1.3.10"), "1.3.10");
    EXPECT_EQ(valid_version_text("1.3.10-rc_1+git.AB"), "1.3.10-rc_1+git.AB");
    EXPECT_EQ(valid_version_text(std::string(24, '9')), std::string(24, '9'));
    // 24 characters pass above and 25 fail here. A space, newline, slash or non-ASCII letter
    // refuses the whole text; nothing is trimmed or cut to fit.
    for (const std::string& text : {std::string(), std::string(25, '9'), std::string("1.3 10"), std::string("1.3\n"),
                                    std::string("1.3/10"), std::string("1.3.10\xc3\xa9")})
        EXPECT_FALSE(valid_version_text(text)) << text;
}

}  // namespace
}  // namespace wyr::remote
