/*
 * Checks the QRZ XML lookup and its login test against the fake XML service. A lookup logs in when
 * the session has no key for the user name, keeps the key it gets and sends it with later lookups.
 * The tests count logins on the fake to tell a reused key from a new one, and read the session's
 * slot to see what a failed login leaves behind.
 */
#include "qrz_xml_client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrz_fake.hpp"

namespace wyr::services {
namespace {

using test::FakeQrzXml;
using test::TrustedFake;

struct XmlService {
    TrustedFake server;
    FakeQrzXml qrz{server.fake};
    // One session serves all lookups of a test, so a key from the first is there for the next.
    QrzXmlSession session;
    QrzXmlClient client{server.fake.url("/xml/current/"), test::short_profile()};

    // The default login is the one the fake accepts, so a test names a user or password only to
    // have it refused.
    Result<wire::QrzLookupResult> lookup(std::string_view call, std::string_view user = "G4ABC", std::string_view password = "secret") {
        return qrz_xml_lookup(client, session, user, password, call);
    }
    int logins() {
        std::lock_guard lock(qrz.mutex);
        return qrz.logins;
    }
};

TEST(QrzXmlLookup, LogsInOnceForARunOfLookupsAndAgainForAnotherUserName) {
    XmlService s;
    const auto found = s.lookup("G4ABC");
    ASSERT_TRUE(found.ok()) << found.error().text;
    // The name is joined from fname and name, the address from addr2 and country. The &apos; stays
    // as the service sent it.
    EXPECT_EQ(wire::to_json(found.value()),
              nlohmann::json::parse(R"({"call":"G4ABC","name":"Ann O&apos;Brien","address":"Leeds, England","country":"England",
                 "grid":"IO93fs","lat":53.8,"lon":-1.55,"image_url":"https://cdn.example/g4abc.jpg"})"));
    ASSERT_TRUE(s.lookup("W1AW").ok());
    EXPECT_EQ(s.logins(), 1);
    // Another spelling of the user name is another login.
    EXPECT_EQ(s.lookup("W1AW", "g4abc").error().text, "QRZ login failed: QRZ says: Username/password incorrect");
    // The fake counts a login before checking it, so the refused one is included.
    EXPECT_EQ(s.logins(), 2);
    EXPECT_EQ(s.session.key_for("G4ABC"), "key1") << "a failed login leaves the slot";
    const auto requests = s.server.fake.requests();
    EXPECT_EQ(requests.front().target, "/xml/current/?username=G4ABC&password=secret&agent=quorvane-decoder1.0");
    EXPECT_EQ(requests[1].target, "/xml/current/?s=key1&callsign=G4ABC");
}

TEST(QrzXmlLookup, RenewsARefusedKeyOnceAndNoMore) {
    struct Case {
        const char* error;
        int times;
        const char* result;  // the call found, or the error text
        int logins;
    };
    // The first three errors are answered with one new login and one more lookup. With two
    // refusals the second is returned as it is, though a third try would have succeeded. The other
    // errors say nothing against the key, so they cause no new login.
    const std::vector<Case> cases = {
        {"Session Timeout", 1, "G4ABC", 2},
        {"Bad session", 2, "Bad session", 2},
        {"Invalid call", 2, "Invalid call", 2},
        {"Callsign Not Found", 1, "G4ABC was not found on QRZ", 1},
        {"Subscription required", 1,
         "QRZ says: Subscription required. This usually means the account has no active XML Data subscription (separate from the "
         "Logbook API key).",
         1},
        {"Database offline", 1, "QRZ says: Database offline", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        XmlService s;
        {
            // The lock must be released before the lookup, because the fake takes the same mutex
            // to answer.
            std::lock_guard lock(s.qrz.mutex);
            s.qrz.lookup_error = c.error;
            s.qrz.lookup_error_times = c.times;
        }
        const auto got = s.lookup("G4ABC");
        EXPECT_EQ(got.ok() ? got.value().call : got.error().text, c.result);
        EXPECT_EQ(s.logins(), c.logins);
    }
}

TEST(QrzXmlLookup, NeedsALoginAndNamesACallItDoesNotKnow) {
    XmlService s;
    const std::string not_set_up = "QRZ lookup isn't set up. Add your QRZ username and password in Settings, Online services.";
    EXPECT_EQ(s.lookup("W1AW", "  ", "secret").error().text, not_set_up);
    EXPECT_EQ(s.lookup("W1AW", "G4ABC", "").error().text, not_set_up);
    // A blank user name or an empty password is turned down before any request is made.
    EXPECT_TRUE(s.server.fake.requests().empty());
    const auto missing = s.lookup("ZZ9ZZZ");
    EXPECT_EQ(missing.error().text, "ZZ9ZZZ was not found on QRZ");
    EXPECT_EQ(missing.error().code, ErrorCode::not_found);
}

TEST(QrzXmlLookup, TheTestAlwaysLogsInAfreshAndNoErrorHoldsThePassword) {
    XmlService s;
    ASSERT_TRUE(s.lookup("W1AW").ok());
    EXPECT_EQ(qrz_xml_test(s.client, s.session, "G4ABC", "secret").value(), "Login works. Your QRZ subscription is active.");
    // The lookup made the first login. The test made another although a key was at hand.
    EXPECT_EQ(s.logins(), 2);
    const std::string wrong = qrz_xml_test(s.client, s.session, "G4ABC", "hunter2").error().text;
    EXPECT_EQ(wrong, "QRZ login failed: QRZ says: Username/password incorrect");
    EXPECT_FALSE(s.session.key_for("G4ABC")) << "the test emptied the slot";

    // Nothing is expected to listen on this port, so connecting fails. The slot is empty by now,
    // so the request that fails is the login, whose address holds the user name and password that
    // the error must not repeat.
    const QrzXmlClient unreachable{"https://127.0.0.1:1/xml/current/", test::short_profile()};
    const std::string offline = qrz_xml_lookup(unreachable, s.session, "G4ABC", "hunter2", "W1AW").error().text;
    EXPECT_TRUE(offline.starts_with("Could not reach the server")) << offline;
    test::expect_nothing_of_the_request(offline, 1, {"hunter2", "G4ABC"});
}

}  // namespace
}  // namespace wyr::services
