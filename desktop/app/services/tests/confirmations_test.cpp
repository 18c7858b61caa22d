/*
 * Runs the LoTW and eQSL downloads against a local HTTPS fake and checks both what they return and
 * what they send. A test sets the fake's replies by path, calls the function with a short profile,
 * then compares the result or error text and often the list of requests received. That list grows
 * over a whole test, so the counts in loops are running totals. The last test needs no server and
 * checks the JSON of one confirmation.
 */
#include "confirmations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_fake.hpp"

namespace wyr::services {
namespace {

using test::expect_nothing_of_the_request;
using test::path_of;
using test::query_of;
using test::ServiceFixture;
using test::short_profile;
using testing::Reply;
using namespace std::chrono_literals;

constexpr const char* kLotwPath = "/lotwuser/lotwreport.adi";
constexpr const char* kEqslPath = "/qslcard/DownloadInBox.cfm";
// A report with its "<eoh>" header, which lotw_report looks for; a reply without one is refused in
// the cases further down.
constexpr const char* kReport =
    "ARRL Logbook of the World Status Report\n<eoh>\n<CALL:5>dl1ab<BAND:3>20M<EOR>\n";
// The inbox page after a successful login: the sentence saying that the file was built, and a
// quoted link to that file.
constexpr const char* kBuilt =
    "<p>Your ADIF log file has been built.</p><a href=\"/downloadedfiles/k1abc.adi\">";

TEST(LotwReport, AsksForTheConfirmationsSinceTheDateGiven) {
    ServiceFixture f;
    f.fake.route(kLotwPath, Reply::json(kReport));
    // The blanks around the user and the "&" in the password show the encoding: the name is sent
    // as typed, as "+K1ABC+", and the "&" becomes "%26", so it cannot start a new parameter.
    const auto all = lotw_report(short_profile(), " K1ABC ", "p&ss w", std::nullopt);
    ASSERT_TRUE(all.ok()) << all.error().text;
    EXPECT_EQ(all.value(), kReport);
    ASSERT_TRUE(lotw_report(short_profile(), "K1ABC", "pw", "2024-01-01").ok());
    const auto requests = f.fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(path_of(requests[0].target), kLotwPath);
    EXPECT_EQ(query_of(requests[0].target),
              "login=+K1ABC+&password=p%26ss+w&qso_query=1&qso_qsl=yes&qso_qsldetail=yes");
    // With a date the query gains qso_qslsince at its end; without one, as in the first request,
    // the parameter is missing altogether.
    EXPECT_EQ(query_of(requests[1].target),
              "login=K1ABC&password=pw&qso_query=1&qso_qsl=yes&qso_qsldetail=yes&qso_qslsince=2024-01-01");
}

TEST(LotwReport, EachRefusalHasItsText) {
    ServiceFixture f;
    const char* not_set_up =
        "LoTW isn't set up. Add your username and password in Settings, Online services.";
    const char* login = "LoTW login failed: check your username and password";
    // Two cases are meant to be refused in spite of promising content: the web page contains
    // "<eoh>" yet counts as a failed login, and the 503 carries a complete report yet fails by its
    // status.
    const struct {
        const char* name;
        const char* user;
        const char* password;
        Reply reply;
        const char* text;
    } cases[] = {
        {"no user", "  ", "pw", Reply::json(kReport), not_set_up},
        {"no password", "K1ABC", "", Reply::json(kReport), not_set_up},
        {"a web page with a header in it", "K1ABC", "pw", Reply::html("<HTML><eoh></HTML>"), login},
        {"the refusal", "K1ABC", "pw", Reply::json("Username/password incorrect\nLogin failed"), login},
        {"no header", "K1ABC", "pw", Reply::json("Try again later"), "Unexpected answer from LoTW"},
        {"an error status", "K1ABC", "pw", Reply::with_status(503, kReport),
         "The server answered with an error (503)"},
    };
    // The number of requests the fake should have seen so far. It ends at 4, as two of the six
    // cases lack credentials and must not send anything.
    std::size_t asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the reply for the same path anew in each round, so that every case meets its own
        // answer.
        f.fake.route(kLotwPath, c.reply);
        const auto report = lotw_report(short_profile(), c.user, c.password, std::nullopt);
        ASSERT_FALSE(report.ok());
        EXPECT_EQ(report.error().text, c.text);
        // Compares the texts and not the pointers, hence the std::string.
        if (std::string(c.text) != not_set_up) ++asked;
        EXPECT_EQ(f.fake.requests().size(), asked) << "a request without credentials went out";
    }
}

// The download takes two requests: the first has the server build the file and returns a page, the
// second follows the link in that page. The result is the body of the second.
TEST(EqslInbox, BuildsTheFileThenFetchesItFromTheSameServer) {
    ServiceFixture f;
    f.fake.route(kEqslPath, Reply::html(kBuilt));
    f.fake.route("/downloadedfiles/k1abc.adi", Reply::json("eQSL\n<EOH><call:4>DL1A<eor>"));
    const auto inbox = eqsl_inbox(short_profile(), "K1ABC", "pw", "202401010000");
    ASSERT_TRUE(inbox.ok()) << inbox.error().text;
    EXPECT_EQ(inbox.value(), "eQSL\n<EOH><call:4>DL1A<eor>");
    const auto requests = f.fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Compares the whole target, so the order of the parameters is fixed too.
    EXPECT_EQ(requests[0].target,
              std::string(kEqslPath) + "?UserName=K1ABC&Password=pw&ConfirmedOnly=1&RcvdSince=202401010000");
    // The file's address carries nothing of the inbox's query.
    EXPECT_EQ(requests[1].target, "/downloadedfiles/k1abc.adi");
}

TEST(EqslInbox, TheLinkIsFollowedOnlyToHttpsOnTheInboxsServer) {
    ServiceFixture f;
    // A second server on another port of the same host, with a certificate from the same
    // authority. The certificate would therefore not stop a request to it; the check of the link
    // has to.
    testing::HttpsFake elsewhere(f.server.trusted.ca.leaf({"127.0.0.1"}));
    const std::string file = "eQSL<eoh><call:4>DL1A<eor>";
    // The relative link "f.adi" is resolved against the folder of the inbox page and leads to
    // /qslcard/f.adi, while the absolute links lead to /f.adi, so both paths serve the file.
    f.fake.route("/qslcard/f.adi", Reply::json(file));
    f.fake.route("/f.adi", Reply::json(file));
    f.fake.route("/nofile.adi", Reply::json("Not built"));
    // The other server offers the same file, so a link followed by mistake would succeed and make
    // its case fail.
    elsewhere.route("/f.adi", Reply::json(file));
    std::string plain = f.fake.url("/f.adi");
    // Replaces the five letters of "https" by "http" and leaves host, port and path alone, so the
    // scheme is all that differs from an accepted link.
    plain.replace(0, 5, "http");
    const char* unexpected = "Unexpected answer from eQSL";
    // In the user name case the link begins with the inbox's own host and port, but the real host
    // is the one after "@", so comparing beginnings would not do. In the unquoted case the second,
    // well-formed link must not stand in for the first. A page without the sentence about the
    // built file means a failed login, not an unexpected answer.
    const struct {
        const char* name;
        std::string page;
        std::optional<std::string> text;  // none: the file
    } cases[] = {
        {"relative to the page's folder", "Your ADIF log file has been built <a href='f.adi'>", std::nullopt},
        {"absolute on the same server",
         "Your ADIF log file has been built <a href=\"" + f.fake.url("/f.adi") + "\">", std::nullopt},
        {"another server", "Your ADIF log file has been built <a href=\"" + elsewhere.url("/f.adi") + "\">",
         unexpected},
        {"a host behind a user name",
         "Your ADIF log file has been built <a href=\"https://127.0.0.1:" + std::to_string(f.fake.port()) +
             "@example.org/f.adi\">",
         unexpected},
        {"another host without a scheme",
         "Your ADIF log file has been built <a href=\"//example.org/f.adi\">", unexpected},
        {"plain http on the same host", "Your ADIF log file has been built <a href=\"" + plain + "\">",
         unexpected},
        {"an unquoted first link", "Your ADIF log file has been built <a href=/f.adi> <a href=\"/f.adi\">",
         unexpected},
        {"no link", "Your ADIF log file has been built", unexpected},
        {"a file without header", "Your ADIF log file has been built <a href=\"/nofile.adi\">", unexpected},
        {"a missing file", "Your ADIF log file has been built <a href=\"/gone.adi\">",
         "The server answered with an error (404)"},
        {"no file built", "<p>No such user or wrong password</p>",
         "eQSL login failed: check your callsign and password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.fake.route(kEqslPath, Reply::html(c.page));
        const auto inbox = eqsl_inbox(short_profile(), "K1ABC", "pw", std::nullopt);
        // Cases without a text expect the file itself; the rest of the loop is for refusals.
        if (!c.text) {
            ASSERT_TRUE(inbox.ok()) << inbox.error().text;
            EXPECT_EQ(inbox.value(), file);
            continue;
        }
        ASSERT_FALSE(inbox.ok());
        EXPECT_EQ(inbox.error().text, *c.text);
    }
    // The error texts alone would not show whether a request had gone out before the refusal; the
    // other server's empty list does.
    EXPECT_TRUE(elsewhere.requests().empty());
}

// A user name of only a blank and a tab counts as missing, just like an empty one. The fake has no
// routes here, as nothing should reach it.
TEST(EqslInbox, NoRequestWithoutCredentials) {
    ServiceFixture f;
    for (const auto& [user, password] :
         {std::pair{"", "pw"}, std::pair{" \t", "pw"}, std::pair{"K1ABC", ""}}) {
        const auto inbox = eqsl_inbox(short_profile(), user, password, std::nullopt);
        ASSERT_FALSE(inbox.ok());
        EXPECT_EQ(inbox.error().text,
                  "eQSL isn't set up. Add your callsign and password in Settings, Online services.");
    }
    EXPECT_TRUE(f.fake.requests().empty());
}

TEST(Confirmations, FailuresNameNothingOfTheRequest) {
    ServiceFixture f;
    Reply late = Reply::json("{}");
    // Far longer than the 300 ms allowed below, so the request runs out of time before the first
    // header arrives.
    late.delay_before_headers = 5s;
    f.fake.route(kLotwPath, late);
    f.fake.route(kEqslPath, Reply::with_status(500));
    // Beside the user and the password, pieces of both paths are listed, so that a text quoting
    // any part of the address is caught as well.
    const std::vector<std::string> secrets = {"K1ABC", "s3cret", "lotwreport", "DownloadInBox"};
    ServiceProfile quick = short_profile();
    quick.total_timeout = 300ms;
    const auto lotw = lotw_report(quick, "K1ABC", "s3cret", std::nullopt);
    ASSERT_FALSE(lotw.ok());
    EXPECT_EQ(lotw.error().text, "Could not reach the server: the server did not answer in time.");
    expect_nothing_of_the_request(lotw.error().text, f.fake.port(), secrets);
    // This one uses the normal short profile because the fake answers at once with a 500; it
    // covers the texts made from a status, where the first call covers those made from a failed
    // exchange.
    const auto eqsl = eqsl_inbox(short_profile(), "K1ABC", "s3cret", std::nullopt);
    ASSERT_FALSE(eqsl.ok());
    expect_nothing_of_the_request(eqsl.error().text, f.fake.port(), secrets);
}

TEST(Confirmations, TheRecordThePageGets) {
    // Of the eight values only the first six reach the page; the last two are left out of the
    // JSON. The empty state stays an empty text and does not become null.
    const wire::services::ConfirmationRecord record{"DL1AB", "20m",     "FT8",      "JO62",
                                                    "",      "Germany", "20240105", "Y"};
    EXPECT_EQ(confirmed_qso_json(record), (Json{{"call", "DL1AB"},
                                                {"band", "20m"},
                                                {"mode", "FT8"},
                                                {"grid", "JO62"},
                                                {"state", ""},
                                                {"country", "Germany"}}));
}

}  // namespace
}  // namespace wyr::services
