/*
 * Tests the HTTP layer under the services: form encoding, GET, form POST and the excerpt of a body
 * quoted in errors. Requests go to HTTPS fakes on the loopback address, so certificate checks,
 * redirects, timeouts and size limits are met over a real connection. GET turns a status such as
 * 404 into an error, while POST returns a 422 as a success with its body. Failure texts are
 * compared in full and also searched for parts of the request.
 */
#include "service_http.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service_fake.hpp"

namespace wyr::services {
namespace {

using namespace std::chrono_literals;
using test::expect_nothing_of_the_request;
using test::path_of;
using test::query_of;
using test::short_profile;
using test::TrustedFake;
using testing::Reply;

// Holds a blank, an ampersand and an equals sign, which form encoding has to change: it is sent as
// pa+ss%26word%3D1. The leak checks therefore look for both pa ss and pa+ss.
constexpr const char* kPassword = "pa ss&word=1";

TEST(ServiceQuery, PairsAreFormEncodedInTheOrderGiven) {
    const struct {
        const char* name;
        std::vector<QueryPair> pairs;
        const char* query;
    } cases[] = {
        {"a blank and an empty value", {{"a", "x y"}, {"b", ""}}, "a=x+y&b="},
        {"reserved characters", {{"p", "&=+/?%#"}}, "p=%26%3D%2B%2F%3F%25%23"},
        {"letters outside ASCII by their bytes", {{"n", "é"}}, "n=%C3%A9"},
        {"what stays as it is", {{"k-1._*", "AZaz09-._*"}}, "k-1._*=AZaz09-._*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(form_encode(c.pairs), c.query);
    }
    // With no pairs the URL gets no trailing question mark; with an existing query the pairs are
    // joined by an ampersand instead of a second question mark.
    EXPECT_EQ(url_with_query("https://h/p", {}), "https://h/p");
    EXPECT_EQ(url_with_query("https://h/p", {{"a", "1"}}), "https://h/p?a=1");
    EXPECT_EQ(url_with_query("https://h/p?x=0", {{"a", "1"}}), "https://h/p?x=0&a=1");
}

TEST(ServiceGet, SendsThePairsInTheQueryAndNothingElse) {
    TrustedFake server;
    server.fake.route("/report", Reply::json("ok"));
    ASSERT_TRUE(svc_http_get(short_profile(), server.fake.url("/report"), {}).ok());
    ASSERT_TRUE(svc_http_get(short_profile(), server.fake.url("/report"), {{"a", "x y"}, {"b", ""}}).ok());
    const auto requests = server.fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/report");
    EXPECT_EQ(requests[1].target, "/report?a=x+y&b=");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_FALSE(requests[1].has_header("authorization"));
    EXPECT_FALSE(requests[1].has_header("cookie"));
}

// One route per case on one fake; `text` is the body of a success or the error text.
struct GetCase {
    const char* name;
    // A function and not a finished Reply, because the redirect to plain http needs the fake's own
    // URL, whose port is known only once the fake exists.
    std::function<Reply(const testing::HttpsFake&)> reply;
    std::optional<ErrorCode> code;  // none: a success
    std::string text;
};

Reply late(std::chrono::milliseconds delay) {
    Reply reply = Reply::json("{}");
    reply.delay_before_headers = delay;
    return reply;
}

// 2000 bytes fit under the 4096-byte cap, so the hang-up and not the size is what fails the read.
Reply cut_short() {
    Reply reply = Reply::json(std::string(2000, 'y'));
    reply.close_mid_body = true;
    return reply;
}

TEST(ServiceGet, EachAnswerOrFaultGivesItsTextOrError) {
    TrustedFake server;
    // The rows pin limits from both sides: 4096 bytes pass and 4097 fail, five redirects are
    // followed and six are not. In the UTF-8 row, 80 is a continuation byte with no lead and C3 a
    // lead with no follower, so each becomes one U+FFFD, written EF BF BD.
    const std::vector<GetCase> cases = {
        {"a body", [](auto&) { return Reply::json("<eoh>"); }, std::nullopt, "<eoh>"},
        {"an empty body", [](auto&) { return Reply::json(""); }, std::nullopt, ""},
        {"invalid UTF-8 made U+FFFD", [](auto&) { return Reply::json("A\x80Z\xc3"); }, std::nullopt,
         "A\xEF\xBF\xBDZ\xEF\xBF\xBD"},
        {"204 is a success", [](auto&) { return Reply::with_status(204, ""); }, std::nullopt, ""},
        {"304 is a success", [](auto&) { return Reply::with_status(304, ""); }, std::nullopt, ""},
        {"399 is a success with its body", [](auto&) { return Reply::with_status(399, "odd"); }, std::nullopt,
         "odd"},
        {"404", [](auto&) { return Reply::with_status(404, "no such page"); }, ErrorCode::http_status,
         "The server answered with an error (404)"},
        {"500", [](auto&) { return Reply::with_status(500); }, ErrorCode::http_status,
         "The server answered with an error (500)"},
        {"a body just at the cap", [](auto&) { return Reply::oversize(4096); }, std::nullopt,
         std::string(4096, 'x')},
        {"a body over the cap, its length announced", [](auto&) { return Reply::oversize(4097); },
         ErrorCode::io, "The answer was larger than 4096 bytes"},
        {"a body over the cap, in chunks", [](auto&) { return Reply::oversize(9000, false); }, ErrorCode::io,
         "The answer was larger than 4096 bytes"},
        {"a hang-up in the body is a read failure", [](auto&) { return cut_short(); }, ErrorCode::io,
         "The connection to the server broke off."},
        {"no headers within the time limit", [](auto&) { return late(5s); }, ErrorCode::offline,
         "Could not reach the server: the server did not answer in time."},
        {"six redirects", [](auto&) { return Reply::redirect("/r1"); }, ErrorCode::io,
         "Could not reach the server: the server redirected the request too many times."},
        {"a redirect to plain http",
         [](const testing::HttpsFake& fake) {
             // Replacing the first five characters turns https into http and leaves host, port and
             // path alone, so only the scheme sets this apart from a redirect that would be
             // followed.
             std::string plain = fake.url("/r5");
             plain.replace(0, 5, "http");
             return Reply::redirect(plain);
         },
         ErrorCode::io,
         "Could not reach the server: the server redirected the request to an address that is not secure."},
        {"five redirects are followed", [](auto&) { return Reply::redirect("/r2"); }, std::nullopt, "landed"},
    };
    // Builds the chain from /r1 to /r5, which then leads to /landing. A case that redirects to /r1
    // needs six hops to land, its own plus five, and one that enters at /r2 needs five, the most
    // the client follows.
    for (int hop = 1; hop <= 4; ++hop)
        server.fake.route("/r" + std::to_string(hop), Reply::redirect("/r" + std::to_string(hop + 1), 307));
    server.fake.route("/r5", Reply::redirect("/landing", 301));
    server.fake.route("/landing", Reply::json("landed"));
    for (std::size_t i = 0; i < cases.size(); ++i)
        server.fake.route("/case" + std::to_string(i), cases[i].reply(server.fake));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const GetCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto answer = svc_http_get(short_profile(), server.fake.url("/case" + std::to_string(i)),
                                         {{"password", kPassword}});
        if (!c.code) {
            ASSERT_TRUE(answer.ok()) << answer.error().text;
            EXPECT_EQ(answer.value(), c.text);
            continue;
        }
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code, *c.code);
        EXPECT_EQ(answer.error().text, c.text);
        expect_nothing_of_the_request(answer.error().text, server.fake.port(),
                                      {"password", "pa+ss", "pa ss"});
    }
}

TEST(ServiceGet, TheProfilesCapIsSixtyFourMebibytes) {
    TrustedFake server;
    // One byte over 64 * 1024 * 1024 = 67,108,864 must fail. The default profile is used here
    // because short_profile lowers the cap to 4096; at this size the text speaks of MiB instead of
    // bytes.
    constexpr std::size_t kCap = 64 * 1024 * 1024;
    server.fake.route("/big", [](const testing::RecordedRequest&) { return Reply::oversize(kCap + 1); });
    const auto answer = svc_http_get(ServiceProfile{}, server.fake.url("/big"), {});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text, "The answer was larger than 64 MiB");
}

// Binds a socket to port 0, so the system picks a free port, then reads the number back and closes
// the socket. The socket never listened, so a connection to that port is refused instead of timing
// out.
std::uint16_t closed_port() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

TEST(ServiceGet, ServersThatCannotBeTrustedOrReachedAreNamedByNoPartOfTheRequest) {
    testing::TrustedCa trusted;
    const testing::TestCa stranger("Someone Else");
    // The three fakes have one defect each: this one has the right address but an untrusted CA,
    // the next a trusted CA but another name, and the third both right but an expired certificate.
    // All of them must give the same text.
    testing::HttpsFake unknown_ca(stranger.leaf({"127.0.0.1"}));
    testing::HttpsFake other_name(trusted.ca.leaf({"example.org"}));
    testing::HttpsFake expired(trusted.ca.leaf({"127.0.0.1"}, testing::LeafValidity::expired));
    const std::string refused = "Could not reach the server: the server's certificate could not be verified.";
    const std::uint16_t closed = closed_port();
    const struct {
        const char* name;
        std::uint16_t port;
        std::string text;
    } cases[] = {
        {"a certificate of an unknown CA", unknown_ca.port(), refused},
        {"a certificate for another name", other_name.port(), refused},
        {"an expired certificate", expired.port(), refused},
        {"a closed port", closed, "Could not reach the server: could not connect to the server."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = "https://127.0.0.1:" + std::to_string(c.port) + "/lotwuser/lotwreport.adi";
        const auto answer = svc_http_get(short_profile(), url, {{"login", "K1ABC"}, {"password", kPassword}});
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().text, c.text);
        expect_nothing_of_the_request(answer.error().text, c.port, {"lotw", "K1ABC", "pa+ss", "pa ss"});
    }
    // The handshake has to fail before the request is sent; the empty records show that no login
    // or password reached these servers.
    EXPECT_TRUE(unknown_ca.requests().empty());
    EXPECT_TRUE(other_name.requests().empty());
    EXPECT_TRUE(expired.requests().empty());
}

TEST(ServicePost, SendsAFormAndBringsBackEveryStatusWithItsBody) {
    TrustedFake server;
    // The status is left for the caller to judge, so a 422 must arrive as a successful answer
    // together with its body, which holds the service's reason.
    server.fake.route("/api/add-adif", Reply::with_status(422, R"({"message":"Bad ADIF"})"));
    const auto answer = svc_http_post_form(short_profile(), server.fake.url("/api/add-adif"),
                                           {{"ADIF", "<call:5>K1ABC<eor>"}}, {{"Authorization", "key-1"}});
    ASSERT_TRUE(answer.ok()) << answer.error().text;
    EXPECT_EQ(answer.value().status, 422);
    EXPECT_EQ(answer.value().body, R"({"message":"Bad ADIF"})");
    const auto requests = server.fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].headers.at("authorization"), "key-1");
    EXPECT_EQ(requests[0].body, "ADIF=%3Ccall%3A5%3EK1ABC%3Ceor%3E");
}

TEST(ServicePost, TheAuthorizationStaysBehindWhenARedirectLeadsToAnotherPort) {
    TrustedFake server;
    // Its certificate comes from the CA the client already trusts, so the redirect can be followed
    // and only the port sets the two servers apart.
    testing::HttpsFake other(server.trusted.ca.leaf({"127.0.0.1"}));
    other.route("/api/add-adif", Reply::json(R"({"status":"ok"})"));
    // A 307 makes the client repeat the POST with its body, which is why the form is expected at
    // the second server while the Authorization header is not.
    server.fake.route("/api/add-adif", Reply::redirect(other.url("/api/add-adif"), 307));
    const auto answer = svc_http_post_form(short_profile(), server.fake.url("/api/add-adif"),
                                           {{"ADIF", "<eor>"}}, {{"Authorization", "key-1"}});
    ASSERT_TRUE(answer.ok()) << answer.error().text;
    EXPECT_EQ(answer.value().status, 200);
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(other.requests()[0].has_header("authorization"));
    EXPECT_EQ(other.requests()[0].body, "ADIF=%3Ceor%3E");
}

// White space at the ends is dropped and control characters inside become blanks, so an escape
// byte leaves only the plain text [2J behind. The limit counts characters: a two-byte é plus 299 x
// makes 300 characters in 301 bytes.
TEST(ServiceErrorTexts, ABodyQuotedInAnErrorIsShortAndHasNoControlCharacters) {
    const struct {
        const char* name;
        std::string body;
        std::string excerpt;
    } cases[] = {
        {"line breaks and tabs become blanks", "\r\n<p>Bad\tkey</p>\n", "<p>Bad key</p>"},
        {"an escape sequence cannot reach a terminal", "a\x1b[2Jb", "a [2Jb"},
        {"cut after 300 characters", std::string(400, 'e'), std::string(300, 'e')},
        {"characters, not bytes", "\xc3\xa9" + std::string(400, 'x'), "\xc3\xa9" + std::string(299, 'x')},
        {"only white space", " \n\t ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body_excerpt(c.body), c.excerpt);
    }
}

}  // namespace
}  // namespace wyr::services
