/*
 * Drives AccountCommands with a working AccountTokens and HTTPS calls to a local fake of the
 * service; only the phone link's record and display are faked in memory. A command answers with
 * JSON for the panel, or with an error whose details hold the object the panel reads. Linking goes
 * further: it stores the new link, shows it and fetches a first token, so its tests also cover
 * saves that fail and the feature being off. The last tests check the device name and the trimming
 * on their own.
 */
#include "account_commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "account_fakes.hpp"
#include "applog.hpp"

namespace wyr::phone {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using remote::LinkStateKind;
using testing::AccountService;
using testing::FakeAccountHost;
using wyr::testing::Reply;

// The spaces at both ends belong to the password and must arrive in the request.
constexpr const char* kTypedPassword = " pw-SECRET-1 ";
// The link test later finds this refresh_after of 1 in the token book.
constexpr const char* kLinkToken = R"({"token":"tok-SECRET","tier":"free","token_expires_at":2,"refresh_after":1})";

// Members are built from top to bottom and destroyed in reverse. tokens is built from host, and
// commands from both, so this order must stay.
struct Panel {
    AccountService service;
    FakeAccountHost host;
    AccountTokens tokens{host, "1.3.10", testing::quick_limits()};
    // A pause of 1 ms between save attempts keeps the tests with failing saves short.
    AccountCommands commands{host, tokens, {.limits = testing::quick_limits(), .save_pause = 1ms}};

    Panel() {
        // The commands find the fake through the saved relay address, so it must be set before a
        // test calls one.
        host.saved.relay_url = service.relay.url();
        ::setenv("COMPUTERNAME", "SHACK-PC", 1);
        service.relay.route("/v1/decoder/link", Reply::json(R"({"device_id":"dec-9","decoder_secret":"sec-SECRET"})"));
        service.relay.route("/v1/decoder/token", Reply::json(kLinkToken));
    }
};

TEST(AccountCommands, SendTrimmedAddressesAndCodesButPasswordsAsTyped) {
    Panel panel;
    panel.service.relay.route("/v1/web/info", Reply::json(R"({"tos_version":3})"));
    for (const char* path : {"/v1/register", "/v1/verify", "/v1/resend"}) panel.service.relay.route(path, Reply::json("{}"));
    EXPECT_EQ(panel.commands.tos().value(), json("3"));
    // An em space (U+2003), a plain space and a tab go from the address, while the password and
    // the terms version keep their spaces.
    EXPECT_EQ(panel.commands.register_account("\xe2\x80\x83 a@b.c\t", kTypedPassword, " 3 ").value(), json(nullptr));
    EXPECT_EQ(panel.commands.verify(" a@b.c ", " 123456\n").value(), json(nullptr));
    EXPECT_EQ(panel.commands.resend("\xc2\xa0" "a@b.c").value(), json(nullptr));
    const auto requests = panel.service.relay.account_requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].body, R"({"accept_tos":true,"email":"a@b.c","password":" pw-SECRET-1 ","tos_version":" 3 "})");
    EXPECT_EQ(requests[2].body, R"({"code":"123456","email":"a@b.c"})");
    EXPECT_EQ(requests[3].body, R"({"email":"a@b.c"})");
}

TEST(AccountCommands, FailWithThePanelsObjectInTheirDetails) {
    Panel panel;
    panel.service.relay.route("/v1/register", Reply::with_status(429, R"({"error":"Wait 45 s.","code":"rate"})"));
    const auto refused = panel.commands.register_account("a@b.c", kTypedPassword, "3");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, "Wait 45 s.");
    EXPECT_EQ(refused.error().code, ErrorCode::http_status);
    // The message appears twice, as the error's text and inside the details, next to the service's
    // own code and the HTTP status.
    EXPECT_EQ(refused.error().details.dump(), R"({"code":"rate","message":"Wait 45 s.","offline":false,"status":429})");

    panel.service.relay.route("/v1/verify", Reply{.status = 404, .content_type = "text/html", .body = "<h1>nope</h1>"});
    const auto missing = panel.commands.verify("a@b.c", "1234");
    // A 404 with an HTML page does not count as the service's own refusal, so the code is offline
    // and not http_status.
    EXPECT_EQ(missing.error().code, ErrorCode::offline);
    EXPECT_EQ(missing.error().details["offline"], true);
    EXPECT_EQ(missing.error().details["code"], nullptr);

    panel.service.relay.route("/v1/decoder/link", Reply::with_status(409, R"({"error":"already has a decoder"})"));
    const auto taken = panel.commands.link("a@b.c", kTypedPassword);
    EXPECT_EQ(taken.error().details["status"], 409);
    EXPECT_TRUE(panel.host.saved.decoder_secret.empty()) << "nothing stored on a refusal";
    EXPECT_EQ(panel.host.events, 0);
}

TEST(AccountLink, StoresTheLinkShowsItAndFetchesTheFirstTokenBeforeItAnswers) {
    // The process id in the folder's name keeps two runs at the same time apart.
    const auto logs = std::filesystem::temp_directory_path() / ("wyr-account-log-" + std::to_string(::getpid()));
    install_program_log(logs);
    Panel panel;
    panel.host.book = {.refresh_after = 5, .retry_at = std::chrono::steady_clock::now(), .failures = 3};
    const auto answer = panel.commands.link("  op@example.org ", kTypedPassword);
    ASSERT_TRUE(answer.ok()) << answer.error().text;
    EXPECT_EQ(answer.value(), json("op@example.org"));

    const auto requests = panel.service.relay.account_requests();
    ASSERT_EQ(requests.size(), 2u);
    // The link request carries dec-1, the id the fake host starts with. The answer names dec-9,
    // and the token request that follows already uses it.
    EXPECT_EQ(requests[0].body,
              R"({"device_id":"dec-1","email":"op@example.org","name":"SHACK-PC","password":" pw-SECRET-1 "})");
    EXPECT_EQ(requests[1].target, "/v1/decoder/token");
    EXPECT_EQ(requests[1].body, R"({"decoder_secret":"sec-SECRET","device_id":"dec-9"})");
    EXPECT_EQ(panel.host.on_disk.device_id, "dec-9");
    EXPECT_EQ(panel.host.on_disk.account_email, "op@example.org");
    EXPECT_EQ(panel.host.tokens, std::vector<std::string>{"tok-SECRET"});
    const auto shown = panel.host.shown_states();
    // Linking shows initial first and active after it, so the panel does not keep showing the old
    // link's state.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, LinkStateKind::initial);
    EXPECT_EQ(shown[1].kind, LinkStateKind::active);
    EXPECT_EQ(panel.commands.email().value(), json("op@example.org"));
    // The old link's back-off is gone; the new token's refresh time is kept.
    EXPECT_FALSE(panel.host.book.retry_at);
    EXPECT_EQ(panel.host.book.failures, 0u);
    EXPECT_EQ(panel.host.book.refresh_after, 1);

    // Neither the password, nor the secret, nor the token, nor the address reaches the log.
    const std::string log = read_program_log_tail(100);
    // Finding this line proves that the log was being written; on an empty log the search for
    // secrets would pass without meaning anything.
    EXPECT_NE(log.find("signed in to an account inside the Decoder: linked"), std::string::npos) << log;
    // SECRET is part of the password, the decoder secret and the token, so one search covers all
    // three.
    for (const char* secret : {"SECRET", "op@example.org"}) EXPECT_EQ(log.find(secret), std::string::npos) << log;
    std::filesystem::remove_all(logs);
}

TEST(AccountCommands, AFaultOfOurOwnStillAnswersWithThePanelsObject) {
    Panel panel;
    // From here identity() throws. The exception's own text, "the record is broken", must not
    // reach the panel, which gets the general message with status 0.
    panel.host.broken = true;
    for (const auto& answer : {panel.commands.link("a@b.c", kTypedPassword), panel.commands.tos(),
                               panel.commands.resend("a@b.c")}) {
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().details.dump(),
                  R"({"code":null,"message":"internal error: the request failed unexpectedly","offline":false,"status":0})");
    }
}

TEST(AccountLink, WithTheFeatureOffStoresAndShowsButFetchesNothing) {
    Panel panel;
    panel.host.switched_on = false;
    ASSERT_TRUE(panel.commands.link("a@b.c", kTypedPassword).ok());
    EXPECT_EQ(panel.service.relay.account_requests().size(), 1u);
    EXPECT_TRUE(panel.host.shown_states().empty()) << "the link state stays as it was";
    // The fake counts an event for show_link_state() and for show_state() alike. As no link state
    // was recorded, the one event must come from show_state().
    EXPECT_EQ(panel.host.events, 1);
    EXPECT_EQ(panel.host.on_disk.decoder_secret, "sec-SECRET");
}

TEST(AccountLink, AFolderThatCannotBeWrittenGetsFourAttemptsThenSaysSo) {
    Panel panel;
    // The fake's store_link() saves as well, so it makes the first attempt, and three more follow
    // before the command gives up.
    panel.host.failing_saves = 4;
    const auto answer = panel.commands.link("a@b.c", kTypedPassword);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().details.dump(),
              R"({"code":null,"message":"Could not save the account link to disk. Check the program's data folder and try again.","offline":false,"status":0})");
    EXPECT_EQ(panel.host.save_attempts, 4);
    // A link that did not reach the disk is not announced to the page.
    EXPECT_EQ(panel.host.events, 0);
    EXPECT_EQ(panel.service.relay.account_requests().size(), 1u) << "no token fetch";
    // Memory holds the new link.
    EXPECT_EQ(panel.commands.email().value(), json("a@b.c"));

    Panel again;
    // Three failures leave the fourth attempt to succeed, which shows that the last one allowed is
    // really made.
    again.host.failing_saves = 3;
    EXPECT_TRUE(again.commands.link("a@b.c", kTypedPassword).ok());
    EXPECT_EQ(again.host.save_attempts, 4);
}

// The answer needs both a decoder secret and an address; with either one empty it is null.
TEST(AccountEmail, AnswersOnlyForALinkedDecoder) {
    Panel panel;
    panel.host.saved.account_email = "a@b.c";
    EXPECT_EQ(panel.commands.email().value(), json(nullptr)) << "no decoder secret";
    panel.host.saved.decoder_secret = "s";
    EXPECT_EQ(panel.commands.email().value(), json("a@b.c"));
    panel.host.saved.account_email.clear();
    EXPECT_EQ(panel.commands.email().value(), json(nullptr));
}

TEST(AccountDeviceName, ComesFromTheEnvironment) {
    struct Case {
        const char* computer;
        const char* host;
        const char* name;
    };
    // COMPUTERNAME comes first, then HOSTNAME, then the fixed name. An empty value counts as set,
    // so the second case gives an empty name and never looks at "shack". Bytes that are not UTF-8
    // count as not set, so the search goes on.
    const Case cases[] = {
        {"SHACK-PC", "shack", "SHACK-PC"},
        {"", "shack", ""},
        {nullptr, "shack", "shack"},
        {"\xff\xfe", "shack", "shack"},
        {nullptr, nullptr, "WYR Decoder"},
        {"\xc0", "\xff", "WYR Decoder"},
    };
    for (const Case& c : cases) {
        // A null entry removes the variable, which is a different case from setting it to an empty
        // text.
        c.computer ? ::setenv("COMPUTERNAME", c.computer, 1) : ::unsetenv("COMPUTERNAME");
        c.host ? ::setenv("HOSTNAME", c.host, 1) : ::unsetenv("HOSTNAME");
        EXPECT_EQ(account_device_name(), c.name);
    }
}

TEST(AccountTrim, RemovesUnicodeWhiteSpaceAtTheEndsOnly) {
    // The space inside "a b" stays. The third case has an ideographic space (U+3000) and a line
    // separator (U+2028) before the x and a hair space (U+200A) after it.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  a b  ", "a b"},
        {"\t\r\na\xc2\xa0", "a"},
        {"\xe3\x80\x80\xe2\x80\xa8x\xe2\x80\x8a", "x"},
        {"\xe2\x80\x8b" "a", "\xe2\x80\x8b" "a"},  // a zero-width space is no white space
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

}  // namespace
}  // namespace wyr::phone
