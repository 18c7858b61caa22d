/*
 * Checks the upload of a contact to QSL Master and the test of its API key against a local HTTPS
 * fake. The functions under test take no address, so every test creates a ServiceFixture before
 * calling them. Tables of replies show how a status and body turn into a success text or an error,
 * and the recorded requests show what was sent, or that nothing was.
 */
#include "qslmaster.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "service_fake.hpp"

namespace wyr::services {
namespace {

using test::expect_nothing_of_the_request;
using test::ServiceFixture;
using test::short_profile;
using testing::Reply;

// Uploads and key tests both post to this path.
constexpr const char* kPath = "/api/add-adif";

// No time is set, so the record goes out with the start of 1970. The band is sent in lower case,
// and 14,074,000 Hz becomes 14.074000 MHz.
log::QsoDto qslmaster_contact() {
    log::QsoDto qso;
    qso.call = "DL1ABC";
    qso.band = "20M";
    qso.mode = "FT8";
    qso.freq_hz = 14'074'000;
    return qso;
}

// A row with a success text expects exactly that result. One with nullopt expects an error with
// the text in failure, which rows for successes leave out.
struct StatusCase {
    const char* name;
    Reply reply;
    std::optional<std::string> success;
    std::string failure = "";
};

TEST(QslMasterUpload, EachAnswerGivesItsText) {
    ServiceFixture f;
    // The page contains the words status and ok but is not JSON, so it must not pass for a
    // success. Its line break becomes a space in the error.
    const std::string page = "<!doctype html><title>Oops</title>\n<p>\"status\" \"ok\"</p>";
    // A 409 counts as success because the contact is already there. In errors a carriage return
    // and a line feed become one space each, hence the two spaces in "Internal  Server", and the
    // quoted body ends after 300 characters.
    const StatusCase cases[] = {
        {"an id as a number", Reply::with_status(201, R"({"status":"ok","id":12345})"), "12345"},
        {"an id as a text", Reply::json(R"({"status": "ok", "id": "Q-9"})"), "Q-9"},
        {"no id", Reply::json(R"({"status":"ok"})"), "queued"},
        {"a conflict", Reply::with_status(409, R"({"message":"duplicate"})"), "already queued"},
        {"failed is no success", Reply::json(R"({"status":"failed","ok":false})"), std::nullopt,
         R"(Unexpected answer from QSL Master: {"status":"failed","ok":false})"},
        {"a web page", Reply::html(page), std::nullopt,
         "Unexpected answer from QSL Master: <!doctype html><title>Oops</title> <p>\"status\" \"ok\"</p>"},
        {"a refusal with its message", Reply::with_status(400, R"({"message":"Bad ADIF"})"), std::nullopt,
         "400: Bad ADIF"},
        {"a plain-text error", Reply::with_status(500, "Internal\r\nServer Error"), std::nullopt,
         "500: Internal  Server Error"},
        {"a long body is cut", Reply::with_status(502, std::string(1000, 'x')), std::nullopt,
         "502: " + std::string(300, 'x')},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Routing the same path again replaces the reply of the case before.
        f.fake.route(kPath, c.reply);
        const auto uploaded = qslmaster_upload(short_profile(), "key-1", qslmaster_contact());
        if (c.success) {
            ASSERT_TRUE(uploaded.ok()) << uploaded.error().text;
            EXPECT_EQ(uploaded.value(), *c.success);
        } else {
            ASSERT_FALSE(uploaded.ok());
            EXPECT_EQ(uploaded.error().text, c.failure);
        }
    }
}

TEST(QslMasterUpload, SendsTheRecordWithTheKeyAsItIs) {
    ServiceFixture f;
    f.fake.route(kPath, Reply::json(R"({"status":"ok"})"));
    ASSERT_TRUE(qslmaster_upload(short_profile(), "key 1", qslmaster_contact()).ok());
    const auto requests = f.fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The key is the whole header value, with its inner space and no scheme word in front.
    EXPECT_EQ(requests[0].headers.at("authorization"), "key 1");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].body,
              "ADIF="
              "%3Ccall%3A6%3EDL1ABC%3Cmode%3A3%3EFT8%3Cband%3A3%3E20m%3Cfreq%3A9%3E14.074000"
              "%3Cqso_date%3A8%3E19700101%3Ctime_on%3A6%3E000000%3Ceor%3E");
}

TEST(QslMasterUpload, AKeyThatCannotBeSentStaysHere) {
    ServiceFixture f;
    // The last key has a line break, which would end the authorization header and start another
    // one. It is refused with a text of its own, not as a missing key.
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"", "QSL Master API key isn't set. Add it in Settings, Online services."},
        {"   ", "QSL Master API key isn't set. Add it in Settings, Online services."},
        {"key\r\nX-Injected: 1",
         "The QSL Master API key holds characters that cannot be sent. Enter it again in Settings, Online "
         "services."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto uploaded = qslmaster_upload(short_profile(), c.key, qslmaster_contact());
        ASSERT_FALSE(uploaded.ok());
        EXPECT_EQ(uploaded.error().text, c.text);
    }
    const auto tested = qslmaster_key_test(short_profile(), "key\nX: 1");
    ASSERT_FALSE(tested.ok());
    // Neither the uploads nor the key test sent anything.
    EXPECT_TRUE(f.fake.requests().empty());
}

TEST(QslMasterKeyTest, OnlyTheRefusalOfAnEmptyRecordAcceptsTheKey) {
    ServiceFixture f;
    // The key test sends a record without a contact. A 422 complains about that record, which
    // means the key was accepted. Even a 200 is an error here, since it is not the refusal the
    // test waits for.
    const StatusCase cases[] = {
        {"422", Reply::with_status(422, R"({"message":"No QSO in ADIF"})"), "Key accepted"},
        {"401", Reply::with_status(401, R"({"message":"Unauthenticated."})"), std::nullopt,
         "Invalid or missing API key"},
        {"200", Reply::json(R"({"status":"ok"})"), std::nullopt,
         R"(Unexpected answer (200): {"status":"ok"})"},
        {"503", Reply::with_status(503, "Down\tfor maintenance"), std::nullopt,
         "Unexpected answer (503): Down for maintenance"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        f.fake.route(kPath, c.reply);
        const auto tested = qslmaster_key_test(short_profile(), "key-1");
        if (c.success) {
            ASSERT_TRUE(tested.ok()) << tested.error().text;
            EXPECT_EQ(tested.value(), *c.success);
        } else {
            ASSERT_FALSE(tested.ok());
            EXPECT_EQ(tested.error().text, c.failure);
            // The error must show neither the server's port nor the key.
            expect_nothing_of_the_request(tested.error().text, f.fake.port(), {"key-1"});
        }
    }
    // An empty key is sent too: the server says what it thinks of it.
    f.fake.route(kPath, Reply::with_status(401, "{}"));
    ASSERT_FALSE(qslmaster_key_test(short_profile(), "").ok());
    const auto requests = f.fake.requests();
    // The record is nothing but the end mark, percent-encoded.
    EXPECT_EQ(requests.back().body, "ADIF=%3Ceor%3E");
    EXPECT_EQ(requests.back().headers.at("authorization"), "");
}

TEST(QslMasterUpload, ABodyThatBreaksOffIsAnEmptyAnswer) {
    ServiceFixture f;
    Reply cut = Reply::json(std::string(2000, 'y'));
    // The status arrives but the connection closes before the 2000 characters are complete. The
    // part that came is dropped, so the error quotes nothing after the colon.
    cut.close_mid_body = true;
    f.fake.route(kPath, cut);
    const auto uploaded = qslmaster_upload(short_profile(), "key-1", qslmaster_contact());
    ASSERT_FALSE(uploaded.ok());
    EXPECT_EQ(uploaded.error().text, "Unexpected answer from QSL Master: ");
}

}  // namespace
}  // namespace wyr::services
