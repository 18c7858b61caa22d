/*
 * Runs HttpsClient against local HTTPS servers and checks what the caller gets back as well as
 * what reached the server. Most tests follow one pattern: make a trusted CA, start an HttpsFake
 * with a leaf of it, add routes, then build the client and send. The CA comes before the client
 * because the client looks up SSL_CERT_FILE only in its constructor. Table-driven tests share one
 * client, and often one server, across their cases, so checks on recorded requests depend on the
 * order in which cases run.
 */
#include "https_client.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "https_fake.hpp"

namespace wyr::http {
namespace {

using namespace std::chrono_literals;
using testing::HttpsFake;
using testing::LeafValidity;
using testing::Reply;
using testing::TestCa;
using testing::TrustedCa;
using testing::TlsIdentity;

// expect_nothing_of_the_request() searches error texts for a part of this value, so the two have
// to be changed together.
constexpr const char* kSecretValue = "Bearer secret-token-1234";

// The cases below are built around these numbers: bodies of 4096 and 4097 bytes lie on both sides
// of the cap, the redirect chains are three and four long, and a delay of 5 s outlasts the total
// time.
Limits test_limits() {
    Limits limits;
    limits.connect_timeout = 1s;
    limits.total_timeout = 1500ms;
    limits.max_body_bytes = 4096;
    limits.max_redirects = 3;
    return limits;
}

// An error text names neither the server nor what was sent to it.
void expect_nothing_of_the_request(const Error& error, std::uint16_t port) {
    EXPECT_EQ(error.text.find("127.0.0.1"), std::string::npos) << error.text;
    EXPECT_EQ(error.text.find(std::to_string(port)), std::string::npos) << error.text;
    // Catches any URL in the text, also one that names a host other than the fake's.
    EXPECT_EQ(error.text.find("://"), std::string::npos) << error.text;
    EXPECT_EQ(error.text.find("secret-token"), std::string::npos) << error.text;
}

// Carries an Authorization header in each request, so that the checks on error texts have a
// credential that could leak.
Request get(std::string url) {
    return Request{Method::get, std::move(url), {{"Authorization", kSecretValue}}, ""};
}

// The leaf is a function because the authorities that sign it exist only while the test runs. It
// gets both of them and picks the one its case needs.
struct CertificateCase {
    const char* name;
    std::function<TlsIdentity(const TestCa& trusted, const TestCa& stranger)> leaf;
    bool accepted;
};

TEST(HttpsClientCertificates, WithoutSslCertFileOnlyTheSystemsAuthoritiesAreTrusted) {
    const TestCa ca;
    HttpsFake fake(ca.leaf({"127.0.0.1"}));
    fake.route("/ping", Reply::json("{}"));
    const char* old = ::getenv("SSL_CERT_FILE");
    // Copied into a string, because the pointer from getenv() may no longer be valid once the
    // variable is changed.
    const std::optional<std::string> saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    ::unsetenv("SSL_CERT_FILE");
    // Reading the system's whole store of authorities takes seconds under ThreadSanitizer: the
    // time limits here must not decide the answer.
    Limits patient = test_limits();
    patient.connect_timeout = 20s;
    patient.total_timeout = 30s;
    HttpsClient client(patient);
    // Can be put back before sending: the client has read the variable in its constructor and does
    // not look again.
    if (saved) ::setenv("SSL_CERT_FILE", saved->c_str(), 1);
    // The fake's leaf is correct for the host and current, so the unknown authority is the only
    // ground for refusal.
    const auto answer = client.send(get(fake.url("/ping")));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text, "The server's certificate could not be verified.");
}

TEST(HttpsClientCertificates, OnlyACurrentLeafOfATrustedCaForTheHostIsAccepted) {
    // Only this CA is meant to be trusted; `stranger` is a plain TestCa whose leaf differs from
    // the accepted one just in its signer.
    TrustedCa trusted;
    const TestCa stranger("Unknown CA");
    const std::vector<CertificateCase> cases = {
        {"a current leaf of the trusted CA for 127.0.0.1",
         [](const TestCa& ca, const TestCa&) { return ca.leaf({"127.0.0.1"}); }, true},
        {"a leaf from an unknown CA", [](const TestCa&, const TestCa& other) { return other.leaf({"127.0.0.1"}); },
         false},
        {"a leaf for another name", [](const TestCa& ca, const TestCa&) { return ca.leaf({"other.example"}); }, false},
        {"an expired leaf",
         [](const TestCa& ca, const TestCa&) { return ca.leaf({"127.0.0.1"}, LeafValidity::expired); }, false},
    };
    for (const CertificateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, since the certificate is fixed when the fake is constructed.
        HttpsFake fake(c.leaf(trusted.ca, stranger));
        fake.route("/ping", Reply::json(R"({"pong":true})"));
        HttpsClient client(test_limits());
        const auto answer = client.send(get(fake.url("/ping")));
        if (c.accepted) {
            ASSERT_TRUE(answer.ok()) << answer.error().text;
            EXPECT_EQ(answer.value().body, R"({"pong":true})");
            continue;
        }
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code, ErrorCode::io);
        EXPECT_EQ(answer.error().text, "The server's certificate could not be verified.");
        // The certificate is checked during the TLS handshake, before the request with its
        // Authorization header is written.
        EXPECT_TRUE(fake.requests().empty()) << "a request went out over a refused connection";
        expect_nothing_of_the_request(answer.error(), fake.port());
    }
}

// One fake, one route per case; `location` routes get a redirect to the fake's own `target`.
struct AnswerCase {
    const char* name;
    std::string target;
    // Built from the running fake, as the redirect to plain http needs a URL with the server's
    // port.
    std::function<Reply(const HttpsFake&)> reply;
    std::optional<ErrorCode> code;  // none: a success
    std::string text;               // the error text, or the body of a success
    std::string content_type = "application/json";
};

// Takes one client through successes, refused statuses, bodies around the cap, broken and late
// answers, and redirect chains. The client is reused on purpose of the table: a failed case must
// leave nothing behind that changes the result of the next.
TEST(HttpsClientAnswers, EachAnswerOrFaultOfTheServerGivesItsResultOrError) {
    TrustedCa trusted;
    HttpsFake fake(trusted.ca.leaf({"127.0.0.1"}));
    fake.route("/json", Reply::json(R"({"call":"K1ABC"})"));
    const std::string bad_utf8 = Reply::invalid_utf8().body;
    // The two cases over the cap take different ways to the same text: an announced length is
    // refused by libcurl itself, while chunks are counted in write_body(). The redirect from "/l"
    // runs through "/k", "/k2" and "/k3", so the answer of "/k3" is the fourth redirect and
    // "/json" is not asked.
    const std::vector<AnswerCase> cases = {
        {"a JSON answer", "/a", [](const HttpsFake&) { return Reply::json(R"({"call":"K1ABC"})"); }, std::nullopt,
         R"({"call":"K1ABC"})"},
        {"HTML where JSON was expected comes with its type", "/b", [](const HttpsFake&) { return Reply::html("<p>x</p>"); },
         std::nullopt, "<p>x</p>", "text/html; charset=utf-8"},
        {"invalid UTF-8 comes byte for byte", "/c", [](const HttpsFake&) { return Reply::invalid_utf8(); }, std::nullopt,
         bad_utf8},
        {"a body just at the cap", "/d", [](const HttpsFake&) { return Reply::oversize(4096); }, std::nullopt,
         std::string(4096, 'x')},
        {"a 404", "/e", [](const HttpsFake&) { return Reply::with_status(404); }, ErrorCode::http_status,
         "The server refused the request (status 404)."},
        {"a 503", "/f", [](const HttpsFake&) { return Reply::with_status(503); }, ErrorCode::http_status,
         "The server refused the request (status 503)."},
        {"a body over the cap, its length announced", "/g", [](const HttpsFake&) { return Reply::oversize(4097); },
         ErrorCode::io, "The server's answer is larger than the program accepts."},
        {"a body over the cap, in chunks", "/h", [](const HttpsFake&) { return Reply::oversize(10000, false); },
         ErrorCode::io, "The server's answer is larger than the program accepts."},
        {"a hang-up in the middle of the body", "/i",
         [](const HttpsFake&) {
             // 2000 bytes stay below the cap of 4096, so only the hang-up can end this transfer.
             Reply reply = Reply::json(std::string(2000, 'y'));
             reply.close_mid_body = true;
             return reply;
         },
         ErrorCode::io, "The connection to the server broke off."},
        {"headers later than the total time-out", "/j",
         [](const HttpsFake&) {
             Reply reply = Reply::json("{}");
             // Longer than the total limit of 1500 ms, while the connection itself is made within
             // its own limit of 1 s.
             reply.delay_before_headers = 5s;
             return reply;
         },
         ErrorCode::offline, "The server did not answer in time."},
        {"three redirects, the limit", "/k", [](const HttpsFake&) { return Reply::redirect("/k2"); }, std::nullopt,
         R"({"call":"K1ABC"})"},
        {"four redirects, one over the limit", "/l", [](const HttpsFake&) { return Reply::redirect("/k", 307); },
         ErrorCode::io, "The server redirected the request too many times."},
        {"a redirect loop", "/loop", [](const HttpsFake&) { return Reply::redirect("/loop", 301); }, ErrorCode::io,
         "The server redirected the request too many times."},
        {"a redirect from https to http", "/m",
         [](const HttpsFake& server) {
             std::string plain = server.url("/json");
             // Replaces the five letters of "https" and leaves host, port and path alone, so the
             // scheme is the only reason to refuse.
             plain.replace(0, 5, "http");
             return Reply::redirect(plain);
         },
         ErrorCode::io, "The server redirected the request to an address that is not secure."},
    };
    // Together with "/k" and "/l" the chain mixes the statuses 302-style default, 307, 308 and
    // 303; each counts as one redirect towards the limit.
    fake.route("/k2", Reply::redirect("/k3", 308));
    fake.route("/k3", Reply::redirect("/json", 303));
    for (const AnswerCase& c : cases) fake.route(c.target, c.reply(fake));

    HttpsClient client(test_limits());
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = client.send(get(fake.url(c.target)));
        // A case without a code expects a 200 with the given body and content type; the others
        // expect that code and exactly that text.
        if (!c.code) {
            ASSERT_TRUE(answer.ok()) << answer.error().text;
            EXPECT_EQ(answer.value().status, 200);
            EXPECT_EQ(answer.value().body, c.text);
            EXPECT_EQ(answer.value().content_type, c.content_type);
            continue;
        }
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code, *c.code);
        EXPECT_EQ(answer.error().text, c.text);
        expect_nothing_of_the_request(answer.error(), fake.port());
    }
}

TEST(HttpsClientAnswers, AnErrorStatusCarriesTheStatusInItsDetails) {
    TrustedCa trusted;
    HttpsFake fake(trusted.ca.leaf({"127.0.0.1"}));
    fake.route("/gone", Reply::with_status(410));
    HttpsClient client(test_limits());
    const auto answer = client.send(get(fake.url("/gone")));
    ASSERT_FALSE(answer.ok());
    // Compares the whole object, so an additional detail would fail the test as well.
    EXPECT_EQ(answer.error().details, (nlohmann::json{{"status", 410}}));
}

// With any_status the final answer is a success whatever its number. The 304 has no address to go
// to and is handed back as it is, while the 307 of "/hop" is still followed, so the caller sees
// the 422 behind it and not the redirect.
TEST(HttpsClientAnswers, EveryStatusComesBackWithItsBodyWhenTheCallerAsks) {
    TrustedCa trusted;
    HttpsFake fake(trusted.ca.leaf({"127.0.0.1"}));
    fake.route("/bad", Reply::with_status(422, R"({"message":"Bad ADIF"})"));
    fake.route("/unchanged", Reply::with_status(304, ""));
    fake.route("/hop", Reply::redirect("/bad", 307));
    HttpsClient client(test_limits());
    const struct {
        const char* target;
        long status;
        const char* body;
    } cases[] = {{"/bad", 422, R"({"message":"Bad ADIF"})"}, {"/unchanged", 304, ""}, {"/hop", 422, R"({"message":"Bad ADIF"})"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Request request = get(fake.url(c.target));
        request.any_status = true;
        const auto answer = client.send(request);
        ASSERT_TRUE(answer.ok()) << answer.error().text;
        EXPECT_EQ(answer.value().status, c.status);
        EXPECT_EQ(answer.value().body, c.body);
    }
}

// A caller tells a body cut short or too large from a server never reached by the details.
TEST(HttpsClientAnswers, FailuresOfTheBodySayWhatHappenedInTheirDetails) {
    TrustedCa trusted;
    HttpsFake fake(trusted.ca.leaf({"127.0.0.1"}));
    // The status line and part of the body arrive before the hang-up, so the details name status
    // 200 although the request failed.
    Reply cut = Reply::json(std::string(2000, 'y'));
    cut.close_mid_body = true;
    fake.route("/cut", cut);
    // 5000 bytes are over the cap of 4096. With and without an announced length the details must
    // be the same, so a caller need not know how the server sent the body.
    fake.route("/large", Reply::oversize(5000));
    fake.route("/large-chunks", Reply::oversize(5000, false));
    HttpsClient client(test_limits());
    const struct {
        const char* target;
        nlohmann::json details;
    } cases[] = {{"/cut", {{"during_body", true}, {"status", 200}}},
                 {"/large", {{"too_large", true}}},
                 {"/large-chunks", {{"too_large", true}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto answer = client.send(get(fake.url(c.target)));
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().details, c.details);
    }
}

// lands_on_second names the server whose last recorded request is examined. A redirect to another
// host name on the same port still lands on the first.
struct RedirectCase {
    const char* name;
    const char* target;
    bool lands_on_second;
    bool credentials_arrive;
};

TEST(HttpsClientRedirects, CredentialHeadersStayWithTheirOwnServer) {
    TrustedCa trusted;
    // One leaf for both names, so that the certificate is accepted on either and cannot decide the
    // outcome of a redirect.
    const TlsIdentity identity = trusted.ca.leaf({"127.0.0.1", "localhost"});
    HttpsFake first(identity);
    HttpsFake second(identity);
    first.route("/landing", Reply::json("{}"));
    second.route("/landing", Reply::json("{}"));
    first.route("/other-port", Reply::redirect(second.url("/landing"), 307));
    first.route("/other-host", Reply::redirect("https://localhost:" + std::to_string(first.port()) + "/landing", 307));
    first.route("/here", Reply::redirect(first.url("/landing"), 307));
    const std::vector<RedirectCase> cases = {
        {"a redirect to another port", "/other-port", true, false},
        {"a redirect to another host on the same port", "/other-host", false, false},
        {"a redirect to the same host and port", "/here", false, true},
    };
    HttpsClient client(test_limits());
    for (const RedirectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two headers are credentials by their names, the third by the flag its caller
        // sets, and the last is an ordinary header that has to survive.
        const Request request{Method::get,
                              first.url(c.target),
                              {{"Authorization", kSecretValue},
                               {"Cookie", "session=abc"},
                               {"X-Api-Key", "key-5678", true},
                               {"X-Client", "wyr"}},
                              ""};
        // The server's record grows from case to case; the count taken before sending is the index
        // of this case's first request.
        const std::size_t before = first.requests().size();
        ASSERT_TRUE(client.send(request).ok());
        const testing::RecordedRequest asked = first.requests().at(before);
        const testing::RecordedRequest landed = (c.lands_on_second ? second : first).requests().back();
        // Shows that the credential did go to the server it was meant for, so its absence after
        // the redirect comes from the redirect.
        EXPECT_EQ(asked.headers.at("authorization"), kSecretValue);
        EXPECT_EQ(landed.target, "/landing");
        EXPECT_EQ(landed.has_header("authorization"), c.credentials_arrive);
        EXPECT_EQ(landed.has_header("cookie"), c.credentials_arrive);
        EXPECT_EQ(landed.has_header("x-api-key"), c.credentials_arrive) << "marked as a credential by the caller";
        EXPECT_EQ(landed.headers.at("x-client"), "wyr") << "a plain header goes on";
    }
}

// A 307 would repeat the POST with its body, so this uses a body that must not reach another
// server. With same_origin_redirects the request itself is refused, unlike the test above, where
// it goes on without credentials.
TEST(HttpsClientRedirects, ARequestHeldToItsOriginGoesToNoOtherServer) {
    TrustedCa trusted;
    const TlsIdentity identity = trusted.ca.leaf({"127.0.0.1", "localhost"});
    HttpsFake first(identity);
    HttpsFake second(identity);
    first.route("/landing", Reply::json("{}"));
    first.route("/other-port", Reply::redirect(second.url("/landing"), 307));
    first.route("/other-host", Reply::redirect("https://localhost:" + std::to_string(first.port()) + "/landing", 307));
    first.route("/here", Reply::redirect("/landing", 307));
    HttpsClient client(test_limits());
    // "/here" stands last because the check after the loop looks at the last request the first
    // server recorded.
    for (const auto& [target, followed] : {std::pair{"/other-port", false}, {"/other-host", false}, {"/here", true}}) {
        Request request{Method::post, first.url(target), {}, "{\"password\":\"pw\"}"};
        request.same_origin_redirects = true;
        const auto answer = client.send(request);
        EXPECT_EQ(answer.ok(), followed) << target;
        if (!answer.ok()) EXPECT_EQ(answer.error().code, ErrorCode::io) << target;
    }
    // Counts over all cases: the refusal has to come before a connection to the other port carries
    // any request.
    EXPECT_TRUE(second.requests().empty());
    EXPECT_EQ(first.requests().back().target, "/landing");
}

TEST(HttpsClientRedirects, A303TurnsAPostIntoAGetWithoutItsBody) {
    TrustedCa trusted;
    HttpsFake fake(trusted.ca.leaf({"127.0.0.1"}));
    fake.route("/submit", Reply::redirect("/result", 303));
    fake.route("/result", Reply::json("{}"));
    HttpsClient client(test_limits());
    ASSERT_TRUE(client.send(Request{Method::post, fake.url("/submit"), {}, "a=1"}).ok());
    const auto requests = fake.requests();
    // Stops the test here if a request is absent, because the lines below index both.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].body, "");
}

// `sent` is the method word expected on the wire, which for Method::del is "DELETE".
struct MethodCase {
    Method method;
    std::string body;
    const char* sent;
};

TEST(HttpsClientRequests, EachMethodSendsItsBodyAndHeaders) {
    TrustedCa trusted;
    HttpsFake fake(trusted.ca.leaf({"127.0.0.1"}));
    fake.route("/items/7", Reply::json(R"({"ok":true})"));
    // DELETE appears with and without a body, as send_hop() sets the body options for it only when
    // there is one. The 3000 bytes of the PUT show that a longer body arrives whole.
    const std::vector<MethodCase> cases = {
        {Method::get, "", "GET"},
        {Method::post, R"({"call":"K1ABC"})", "POST"},
        {Method::put, std::string(3000, 'p'), "PUT"},
        {Method::del, R"({"why":"dupe"})", "DELETE"},
        {Method::del, "", "DELETE"},
    };
    HttpsClient client(test_limits());
    for (const MethodCase& c : cases) {
        SCOPED_TRACE(std::string(c.sent) + " with " + std::to_string(c.body.size()) + " bytes");
        const Request request{
            c.method, fake.url("/items/7"), {{"Content-Type", "application/json"}, {"X-Custom", "one two"}}, c.body};
        const auto answer = client.send(request);
        ASSERT_TRUE(answer.ok()) << answer.error().text;
        EXPECT_EQ(answer.value().body, R"({"ok":true})");
        // The last recorded request belongs to this case, since each case sends exactly one and
        // none is redirected.
        const testing::RecordedRequest sent = fake.requests().back();
        EXPECT_EQ(sent.method, c.sent);
        EXPECT_EQ(sent.target, "/items/7");
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(sent.headers.at("x-custom"), "one two");
        // libcurl can add an Expect header of its own for larger bodies; the client's empty
        // "Expect:" entry suppresses it.
        EXPECT_FALSE(sent.has_header("expect"));
    }
}

TEST(HttpsClientRequests, RefusesWhatCannotBeSentSecurelyBeforeConnecting) {
    HttpsClient client(test_limits());
    // The first three fail on the scheme or on not being an address, the last on a GET with a
    // body. No server is started, and none is needed, as send() returns before it makes a hop.
    const std::vector<Request> refused = {
        {Method::get, "http://127.0.0.1:9/json", {}, ""},
        {Method::get, "ftp://127.0.0.1/file", {}, ""},
        {Method::get, "not an address", {}, ""},
        {Method::get, "https://127.0.0.1:9/json", {}, "a body"},
    };
    for (const Request& request : refused) {
        SCOPED_TRACE(request.url);
        const auto answer = client.send(request);
        ASSERT_FALSE(answer.ok());
        // A failed connection would give ErrorCode::offline, so this code also tells that the
        // refusal came from the checks on the request.
        EXPECT_EQ(answer.error().code, ErrorCode::invalid_argument);
        expect_nothing_of_the_request(answer.error(), 9);
    }
}

// A port nothing listens on: bound, then let go.
std::uint16_t closed_port() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // Value-initialized, so sin_port is 0 and bind() lets the system choose a free port;
    // getsockname() then writes the chosen one into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    // The port is stored in network byte order and has to be turned round for use in a URL.
    return ntohs(address.sin_port);
}

// Covers the two ways of not reaching a server: a connection refused at once, and one that is
// accepted without a TLS greeting ever coming.
TEST(HttpsClientRequests, AServerThatCannotBeReachedIsOffline) {
    TrustedCa trusted;
    const testing::SilentListener silent;
    Limits limits = test_limits();
    // The connect limit includes the TLS handshake, so it ends the silent case after 300 ms; the
    // total of 10 s is kept well out of its way.
    limits.connect_timeout = 300ms;
    limits.total_timeout = 10s;
    HttpsClient client(limits);
    const struct {
        const char* name;
        std::uint16_t port;
        const char* text;
    } cases[] = {
        {"no one listening", closed_port(), "Could not connect to the server."},
        {"a server that never greets", silent.port(), "The server did not answer in time."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = client.send(get("https://127.0.0.1:" + std::to_string(c.port) + "/json"));
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code, ErrorCode::offline);
        EXPECT_EQ(answer.error().text, c.text);
        expect_nothing_of_the_request(answer.error(), c.port);
    }
}

// A proxy named by the environment is never asked: here it is a dead port.
TEST(HttpsClientRequests, ProxySettingsOfTheEnvironmentAreNotRead) {
    TrustedCa trusted;
    HttpsFake fake(trusted.ca.leaf({"127.0.0.1"}));
    fake.route("/json", Reply::json("{}"));
    const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
    for (const char* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::setenv(variable, dead.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    HttpsClient client(test_limits());
    const auto answer = client.send(get(fake.url("/json")));
    // Cleared before the assertion, which leaves the test on failure and would pass the dead proxy
    // on to later tests in the process.
    for (const char* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(variable);
    ASSERT_TRUE(answer.ok()) << answer.error().text;
    EXPECT_EQ(fake.requests().size(), 1u);
}

// Sends from a second thread, shuts the client down while the server holds back its answer, and
// then tries again. Both calls have to give the same error, the first from the woken transfer and
// the second from the check at the start of send().
TEST(HttpsClientShutdown, ARequestInFlightEndsAtShutdownAndLaterOnesAreRefused) {
    TrustedCa trusted;
    HttpsFake fake(trusted.ca.leaf({"127.0.0.1"}));
    Reply slow = Reply::json("{}");
    slow.delay_before_headers = 60s;
    fake.route("/slow", slow);
    Limits limits = test_limits();
    // Longer than the server's delay of 60 s, so neither a time-out nor an early answer can be
    // mistaken for the effect of shut_down().
    limits.total_timeout = 120s;
    HttpsClient client(limits);

    std::optional<Result<Response>> answer;
    std::thread request([&] { answer.emplace(client.send(get(fake.url("/slow")))); });
    // Without this wait shut_down() might run before the transfer has begun, and the test would
    // cover only the refusal of later requests.
    ASSERT_TRUE(fake.wait_for_requests(1, 10s));
    client.shut_down();
    // The join also makes it safe to read `answer`, which the other thread fills in.
    request.join();

    const char* text = "The request was cancelled because the program is closing.";
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().code, ErrorCode::io);
    EXPECT_EQ(answer->error().text, text);
    const auto later = client.send(get(fake.url("/slow")));
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error().text, text);
    // Still one: the request after the shutdown did not reach the server.
    EXPECT_EQ(fake.requests().size(), 1u);
}

}  // namespace
}  // namespace wyr::http
