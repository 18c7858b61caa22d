/*
 * Runs AccountClient and DecoderClient against a local HTTPS fake and checks both what they send
 * and what they make of the answers. A test routes a reply to a path, makes the call, then reads
 * the outcome or the requests the fake recorded. One table of faults serves both clients: each
 * test looks a fault up by name in its own map, because the same reply gives an AccountError on
 * one side and a DecoderError on the other. The word SECRET is planted in what is sent and
 * answered, so that a leak into an error text shows.
 */
#include "account_client.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "account_fakes.hpp"

namespace wyr::phone {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using remote::AccountError;
using remote::DecoderError;
using remote::DecoderProblem;
using testing::AccountService;
using wyr::testing::Reply;

// The fault tests search the error texts for the word SECRET, which both of these values contain.
constexpr const char* kPassword = "pw-SECRET-1";
constexpr const char* kDecoderSecret = "sec-SECRET-2";

// Allows 400 ms for connecting and for the whole call, against the 3 s of the stall fault, so that
// fault ends in a timeout.
AccountLimits quick() {
    return testing::quick_limits();
}

// A reply of each kind a real service or the network in between shows.
struct Fault {
    // Also the key into each test's map of expected errors, read with at(). A fault added to the
    // list needs an entry in both maps, or at() throws.
    const char* name;
    // Takes the service because the redirect to another host needs the port, which is read from
    // the running fake.
    std::function<Reply(const AccountService&)> reply;
};

// The broken JSON is 23 bytes long and lacks its closing brace. The large answer is 1,048,577
// bytes, one more than 1 MiB. The other host is localhost on the same port, a name the fake's
// certificate also covers, so what stops that redirect is the rule about hosts and not a failed
// TLS check.
const std::vector<Fault>& faults() {
    static const std::vector<Fault> list = {
        {"401", [](auto&) { return Reply::with_status(401, R"({"error":"unknown decoder"})"); }},
        {"403 no_plan", [](auto&) { return Reply::with_status(403, R"({"error":"No plan.","code":"no_plan"})"); }},
        {"403 declaration",
         [](auto&) { return Reply::with_status(403, R"({"error":"Confirm","code":"declaration_required"})"); }},
        {"403 suspended", [](auto&) { return Reply::with_status(403, R"({"error":"account suspended"})"); }},
        {"404 as HTML",
         [](auto&) { return Reply{.status = 404, .content_type = "text/html", .body = "<h1>SECRET Not Found</h1>"}; }},
        {"429", [](auto&) { return Reply::with_status(429, R"({"error":"Too many requests, wait 45 s."})"); }},
        {"503 empty", [](auto&) { return Reply{.status = 503, .body = ""}; }},
        {"200 empty", [](auto&) { return Reply::json(""); }},
        {"200 not JSON", [](auto&) { return Reply::json("{\"token\":\"SECRET-TOKEN\""); }},
        {"stall", [](auto&) { return Reply{.body = "{}", .delay_before_headers = 3s}; }},
        {"redirect to http", [](auto&) { return Reply::redirect("http://127.0.0.1/v1/x?p=SECRET", 307); }},
        {"redirect to another host", [](auto& s) { return Reply::redirect(s.other_host("/v1/elsewhere"), 307); }},
        {"answer over 1 MiB", [](auto&) { return Reply::oversize(1024 * 1024 + 1); }},
    };
    return list;
}

template <class T>
AccountError account_failure(const AccountOutcome<T>& outcome) {
    // A call that succeeds comes back as status 999, which no test expects, so the comparison
    // fails with a readable value where std::get would throw.
    const auto* failure = std::get_if<AccountError>(&outcome);
    return failure ? *failure : AccountError{999, std::nullopt, "succeeded", false};
}

template <class T>
DecoderError decoder_failure(const DecoderOutcome<T>& outcome) {
    // A success turns into the text "succeeded". The text is what sets it apart, since
    // DecoderProblem::other is also the expected kind for some faults.
    const auto* failure = std::get_if<DecoderError>(&outcome);
    return failure ? *failure : DecoderError{DecoderProblem::other, "succeeded"};
}

TEST(AccountClient, SendsEachCallAsTheServiceExpectsIt) {
    AccountService service;
    service.relay.route("/v1/web/info", Reply::json(R"({"tos_version":3})"));
    service.relay.route("/v1/decoder/link", Reply::json(R"({"device_id":"","decoder_secret":"s-1"})"));
    for (const char* path : {"/v1/register", "/v1/verify", "/v1/resend"}) service.relay.route(path, Reply::json("{}"));
    // The relay address as an operator may type it.
    const AccountClient client(" " + service.relay.url() + "/ ", quick());
    EXPECT_EQ(client.base(), "https://127.0.0.1:" + service.port());

    // The service sends the version as the number 3, and the client hands it on as text, the form
    // in which registering sends it back.
    EXPECT_EQ(std::get<std::string>(client.fetch_web_info()), "3");
    // The spaces around the address and the password must reach the service. This layer trims
    // neither; AccountCommands trims the address before it calls.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(client.register_account(" a@b.c ", " pw ", "3")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(client.verify_email("a@b.c", "123456")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(client.resend_code("a@b.c")));
    const auto link = client.link_account("a@b.c", kPassword, "dev-1", "shack");
    ASSERT_TRUE(std::holds_alternative<remote::AccountLink>(link));
    // The answer's device_id is empty, so the id that was sent is used in its place.
    EXPECT_EQ(std::get<remote::AccountLink>(link).device_id, "dev-1");
    EXPECT_EQ(std::get<remote::AccountLink>(link).decoder_secret, "s-1");

    struct Sent {
        const char* method;
        const char* target;
        std::string body;
    };
    // Listed in the order of the calls above, since the loop pairs the two by index. Comparing
    // bodies as text works because nlohmann::json writes the members of an object sorted by key.
    const Sent expected[] = {
        {"GET", "/v1/web/info", ""},
        {"POST", "/v1/register", R"({"accept_tos":true,"email":" a@b.c ","password":" pw ","tos_version":"3"})"},
        {"POST", "/v1/verify", R"({"code":"123456","email":"a@b.c"})"},
        {"POST", "/v1/resend", R"({"email":"a@b.c"})"},
        {"POST", "/v1/decoder/link", R"({"device_id":"dev-1","email":"a@b.c","name":"shack","password":"pw-SECRET-1"})"},
    };
    const auto requests = service.relay.account_requests();
    // Ends the test on a wrong count, as the loop would otherwise index past the end of expected.
    ASSERT_EQ(requests.size(), std::size(expected));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(expected[i].target);
        EXPECT_EQ(requests[i].method, expected[i].method);
        EXPECT_EQ(requests[i].target, expected[i].target);
        EXPECT_EQ(requests[i].body, expected[i].body);
        // Only a request with a body names a content type, so the GET has none.
        EXPECT_EQ(requests[i].has_header("content-type"), !expected[i].body.empty());
        if (!expected[i].body.empty()) EXPECT_EQ(requests[i].headers.at("content-type"), "application/json");
        // These calls neither name the program nor carry credentials in a header; the password
        // travels in the body.
        EXPECT_FALSE(requests[i].has_header("user-agent"));
        EXPECT_FALSE(requests[i].has_header("x-wyr-decoder-version"));
        EXPECT_FALSE(requests[i].has_header("authorization"));
    }
}

TEST(AccountClient, EachFaultGivesTheErrorThePageReads) {
    AccountService service;
    const std::string kMissing =
        "the account service wasn't found on the server (404). It may not be switched on yet.";
    // Status 0 means that no usable answer came, even where the server said 200, as with the empty
    // body. offline is true for those, for the empty 503 and for the 404 with an HTML page, and
    // false where the service gave its own reason as JSON. The JSON error is at byte 24, one past
    // the 23 bytes that arrived.
    const std::map<std::string, AccountError> expected = {
        {"401", {401, std::nullopt, "unknown decoder", false}},
        {"403 no_plan", {403, "no_plan", "No plan.", false}},
        {"403 declaration", {403, "declaration_required", "Confirm", false}},
        {"403 suspended", {403, std::nullopt, "account suspended", false}},
        {"404 as HTML", {404, std::nullopt, kMissing, true}},
        {"429", {429, std::nullopt, "Too many requests, wait 45 s.", false}},
        {"503 empty", {503, std::nullopt, "the server answered 503", true}},
        {"200 empty", {0, std::nullopt, "bad answer from the server: the answer is empty", true}},
        {"200 not JSON", {0, std::nullopt, "bad answer from the server: the answer is not JSON (at byte 24)", true}},
        {"stall", {0, std::nullopt, "can't reach the server (The server did not answer in time.)", true}},
        {"redirect to http",
         {0, std::nullopt,
          "can't reach the server (The server redirected the request to an address that is not secure.)", true}},
        {"redirect to another host",
         {0, std::nullopt, "can't reach the server (The server redirected the request to another server.)", true}},
        {"answer over 1 MiB",
         {0, std::nullopt, "can't reach the server (The server's answer is larger than the program accepts.)", true}},
    };
    const AccountClient client(service.relay.url(), quick());
    for (const Fault& fault : faults()) {
        SCOPED_TRACE(fault.name);
        // The same path is routed again in each round, so this round's reply takes the place of
        // the last one.
        service.relay.route("/v1/register", fault.reply(service));
        const AccountError error = account_failure(client.register_account("a@b.c", kPassword, "3"));
        EXPECT_EQ(error, expected.at(fault.name)) << error.message;
        // Nothing of what was sent, or of where it went, in the text the page shows.
        EXPECT_EQ(error.message.find("SECRET"), std::string::npos) << error.message;
        // The other host in the redirect fault has the same port, so this check covers the
        // redirect's target as well.
        EXPECT_EQ(error.message.find(service.port()), std::string::npos) << error.message;
    }
    // The same server may move the request.
    service.relay.route("/v1/register", Reply::redirect("/v1/register-here", 307));
    service.relay.route("/v1/register-here", Reply::json("{}"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(client.register_account("a@b.c", kPassword, "3")));
    // A 307 keeps the method and the body, so the password must arrive again at the new path.
    EXPECT_NE(service.relay.account_requests().back().body.find(kPassword), std::string::npos);
}

TEST(AccountClient, TheLinkAnswerMustCarryTheLink) {
    AccountService service;
    const AccountClient client(service.relay.url(), quick());
    // An answer did arrive, so offline is false although the status is 0.
    const AccountError missing{0, std::nullopt, "the server didn't return the account link", false};
    // A missing device_id is an error, while an empty one beside a secret falls back to the id
    // that was sent. An empty decoder_secret is as bad as none, and so is JSON that is not an
    // object.
    for (const char* body : {R"({"decoder_secret":"s"})", R"({"device_id":"d","decoder_secret":""})", "[]"}) {
        service.relay.route("/v1/decoder/link", Reply::json(body));
        EXPECT_EQ(account_failure(client.link_account("a@b.c", kPassword, "dev-1", "")), missing) << body;
    }
    // When the service names an id of its own, dev-7, it wins over the dev-1 that was sent. The
    // extra member x is ignored.
    service.relay.route("/v1/decoder/link", Reply::json(R"({"device_id":"dev-7","decoder_secret":"s","x":1})"));
    const auto link = client.link_account("a@b.c", kPassword, "dev-1", "");
    EXPECT_EQ(std::get<remote::AccountLink>(link).device_id, "dev-7");
}

TEST(DecoderClient, EachFaultLeadsToItsLinkState) {
    using P = DecoderProblem;
    AccountService service;
    // The 401 and the three 403 replies each have their own problem and no text. The suspended
    // reply carries no code, so its error text is all that sets it apart. 429 and 503 count as
    // unreachable, as do broken answers and failed transfers, while the 404 becomes other.
    const std::map<std::string, DecoderError> expected = {
        {"401", {P::unauthorized, ""}},
        {"403 no_plan", {P::no_plan, ""}},
        {"403 declaration", {P::declaration_required, ""}},
        {"403 suspended", {P::suspended, ""}},
        {"404 as HTML", {P::other, "server error"}},
        {"429", {P::unreachable, "server answered 429"}},
        {"503 empty", {P::unreachable, "server answered 503"}},
        {"200 empty", {P::unreachable, "bad answer: the answer is empty"}},
        {"200 not JSON", {P::unreachable, "bad answer: the answer is not JSON (at byte 24)"}},
        {"stall", {P::unreachable, "The server did not answer in time."}},
        {"redirect to http", {P::unreachable, "The server redirected the request to an address that is not secure."}},
        {"redirect to another host", {P::unreachable, "The server redirected the request to another server."}},
        {"answer over 1 MiB", {P::unreachable, "The server's answer is larger than the program accepts."}},
    };
    DecoderClient client(service.relay.url(), quick());
    client.with_decoder_version("1.3.10");
    for (const Fault& fault : faults()) {
        SCOPED_TRACE(fault.name);
        service.relay.route("/v1/decoder/token", fault.reply(service));
        service.relay.route("/v1/decoder/claim", fault.reply(service));
        // Both calls run before the first comparison, and the same reply must give the same error
        // from each.
        for (const DecoderError& error : {decoder_failure(client.fetch_decoder_token("dev-1", kDecoderSecret)),
                                          decoder_failure(client.claim_decoder("dev-1", "c0de"))}) {
            EXPECT_EQ(error, expected.at(fault.name)) << error.text;
            EXPECT_EQ(error.text.find("SECRET"), std::string::npos) << error.text;
        }
    }
    // Valid JSON without refresh_after still counts as a bad answer. The text names the member and
    // not the token that came with it.
    service.relay.route("/v1/decoder/token", Reply::json(R"({"token":"SECRET-T","tier":"free","token_expires_at":1})"));
    const DecoderError bad = decoder_failure(client.fetch_decoder_token("dev-1", kDecoderSecret));
    EXPECT_EQ(bad, (DecoderError{P::unreachable, "bad answer: the member refresh_after is missing"}));
}

// Four requests are made: a token call with no version set, a claim with 1.3.10 set, a token call
// with 1.3.10, and a token call with a version that has a space in it. Only the third carries the
// header.
TEST(DecoderClient, OnlyTheTokenCallAnnouncesAPlainVersion) {
    AccountService service;
    service.relay.route("/v1/decoder/token",
                        Reply::json(R"({"token":"t-1","tier":"free","token_expires_at":20,"refresh_after":10})"));
    service.relay.route("/v1/decoder/claim", Reply::json(R"({"status":"pending"})"));
    DecoderClient client(service.relay.url(), quick());
    EXPECT_EQ(std::get<remote::TokenInfo>(client.fetch_decoder_token("dev-1", kDecoderSecret)),
              (remote::TokenInfo{"t-1", "free", 20, 10}));
    client.with_decoder_version("1.3.10");
    // A pending claim is a success that holds no secret, so a caller can tell it from a failed one
    // and ask again.
    EXPECT_EQ(std::get<std::optional<std::string>>(client.claim_decoder("dev-1", "c0de")), std::nullopt);
    (void)client.fetch_decoder_token("dev-1", kDecoderSecret);
    // The space makes this version unfit for the header. The request still goes out, without the
    // header and without falling back to the earlier 1.3.10.
    client.with_decoder_version("1.3 10");
    (void)client.fetch_decoder_token("dev-1", kDecoderSecret);

    const auto requests = service.relay.account_requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_FALSE(requests[0].has_header("x-wyr-decoder-version"));
    EXPECT_EQ(requests[1].target, "/v1/decoder/claim");
    EXPECT_EQ(requests[1].body, R"({"claim_code":"c0de","device_id":"dev-1"})");
    EXPECT_FALSE(requests[1].has_header("x-wyr-decoder-version"));
    EXPECT_EQ(requests[2].headers.at("x-wyr-decoder-version"), "1.3.10");
    EXPECT_EQ(requests[2].body, R"({"decoder_secret":"sec-SECRET-2","device_id":"dev-1"})");
    EXPECT_FALSE(requests[3].has_header("x-wyr-decoder-version"));

    // A secret is enough for a finished claim; the answer needs no status member.
    service.relay.route("/v1/decoder/claim", Reply::json(R"({"decoder_secret":"s-9"})"));
    EXPECT_EQ(std::get<std::optional<std::string>>(client.claim_decoder("dev-1", "c0de")), "s-9");
}

TEST(AccountClients, APlainWsRelayIsRefusedBeforeAnythingIsSent) {
    AccountService service;
    std::string plain = service.relay.url();
    plain.replace(0, 3, "ws");  // wss:// -> ws://
    const AccountError account = account_failure(AccountClient(plain, quick()).link_account("a@b.c", kPassword, "d", ""));
    EXPECT_EQ(account.status, 0);
    EXPECT_FALSE(account.offline);
    EXPECT_NE(account.message.find("wss://"), std::string::npos) << account.message;
    const DecoderError decoder =
        decoder_failure(DecoderClient(plain, quick()).fetch_decoder_token("d", kDecoderSecret));
    EXPECT_EQ(decoder.problem, DecoderProblem::other);
    // Both clients refuse the address with the same words.
    EXPECT_EQ(decoder.text, account.message);
    // Without even a connection, neither the password nor the decoder secret can have left in
    // plain text.
    EXPECT_EQ(service.relay.connections(), 0u);
}

}  // namespace
}  // namespace wyr::phone
