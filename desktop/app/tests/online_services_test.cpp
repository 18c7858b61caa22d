// The online services through the running program, at a local HTTPS fake its own CA vouches
// for: the key tests, a confirmation download and an upload with the key the settings left in
// the keyring.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "credentials.hpp"
#include "files.hpp"
#include "program_launch.hpp"
#include "service_fake.hpp"
#include "test_support.hpp"

namespace wyr {
namespace {

using testing::Reply;
using namespace std::chrono_literals;

// The same path as the nested settings object saved further down, services then qslmaster_key, so
// the guard below covers the entry the test overwrites.
constexpr const char* kKeyEntry = "services.qslmaster_key";
// The log is searched for this text and the password at the end, so both need to be strings
// nothing else would write.
constexpr const char* kKey = "qm-key-only-in-this-test";
constexpr const char* kPassword = "pw-only-in-this-test";

// The program's own keyring entry for the QSL Master key, as it was before the test.
class SavedKey {
public:
    // Reads the entry at construction, so it has to exist before the program saves its settings.
    // It keeps only a reference to the store, which must outlive it.
    explicit SavedKey(CredentialStore& store) : store_(store), before_(store.get(kKeyEntry)) {}
    ~SavedKey() {
        if (before_.ok() && before_.value()) {
            (void)store_.set(kKeyEntry, *before_.value());
        } else {
            (void)store_.remove(kKeyEntry);
        }
    }

private:
    CredentialStore& store_;
    const Result<std::optional<std::string>> before_;
};

// The key is checked first, so a wrong or absent one gets 401 whatever the body holds. The header
// must equal the bare key, with no scheme word before it.
Reply qslmaster_answer(const testing::RecordedRequest& request) {
    if (request.headers.count("authorization") == 0 || request.headers.at("authorization") != kKey)
        return Reply::with_status(401, R"({"message":"Unauthenticated."})");
    // Decoded, the body is ADIF=<eor>, a record end with no fields. Reaching this 422 already
    // means the key passed.
    if (request.body == "ADIF=%3Ceor%3E") return Reply::with_status(422, R"({"message":"No QSO"})");
    return Reply::with_status(201, R"({"status":"ok","id":4711})");
}

Reply lotw_answer(const testing::RecordedRequest& request) {
    // The password is matched unencoded in the query; its letters and hyphens need no
    // percent-encoding.
    if (request.target.find("password=" + std::string(kPassword)) == std::string::npos)
        return Reply::html("<html><body>Login failed</body></html>");
    return Reply::json("ARRL Logbook of the World\n<eoh>\n<CALL:5>DL1AB<BAND:3>20M<MODE:3>FT8<EOR>\n");
}

TEST(OnlineServices, TheProgramAsksEachServiceAndUploadsWithTheKeyFromTheKeyring) {
    SecretServiceStore keyring{std::string(kAppIdentifier)};
    if (const auto why = testing::secret_service_unreachable(keyring)) GTEST_SKIP() << *why;
    // Declared before the program, so destroyed after it: the process has ended by the time the
    // old key goes back, even when an ASSERT leaves early.
    const SavedKey saved(keyring);
    services::test::TrustedFake server;
    testing::HttpsFake& fake = server.fake;
    fake.route("/lotwuser/lotwreport.adi", testing::Route(lotw_answer));
    // The link has no host, so it leads back to this fake, to the path routed next.
    fake.route("/qslcard/DownloadInBox.cfm",
               Reply::html("Your ADIF log file has been built. <a href=\"/dl/k1abc.adi\">here</a>"));
    fake.route("/dl/k1abc.adi", Reply::json("<eoh><call:4>G4AB<band:3>40m<eor>"));
    fake.route("/api/add-adif", testing::Route(qslmaster_answer));
    const std::string at = fake.url("");

    testing::Folders folders;
    testing::Program program(folders,
                             {"WYR_SERVICE_ENDPOINTS=lotw=" + at + ",eqsl=" + at + ",qslmaster=" + at});
    testing::Page page(program.first_line());
    const nlohmann::json lotw = {{"service", "lotw"}, {"a", "K1ABC"}, {"b", kPassword}};
    EXPECT_EQ(page.answer("svc_test", lotw), "Login works");
    EXPECT_EQ(page.answer("svc_test", {{"service", "eqsl"}, {"a", "K1ABC"}, {"b", kPassword}}),
              "Login works");
    EXPECT_EQ(page.answer("svc_test", {{"service", "qslmaster"}, {"a", kKey}, {"b", ""}}), "Key accepted");
    // The fake's record says 20M and has no country, grid or state: the band comes back as 20m and
    // the missing fields as empty strings.
    EXPECT_EQ(page.answer("svc_confirmed",
                          {{"source", "lotw"}, {"a", "K1ABC"}, {"b", kPassword}, {"since", nullptr}}),
              nlohmann::json::parse(
                  R"([{"band":"20m","call":"DL1AB","country":"","grid":"","mode":"FT8","state":""}])"));

    const nlohmann::json settings = {{"services", {{"qslmaster_key", kKey}}}};
    // Must precede the upload, whose arguments carry no key: only a stored one can get past the
    // fake's 401.
    EXPECT_EQ(page.answer("save_settings", {{"json", settings.dump()}}), nullptr);
    const nlohmann::json qso = {{"id", 0},       {"call", "DL1ABC"},   {"grid", "JO62"},
                                {"band", "20m"}, {"mode", "FT8"},      {"freq_hz", 14074000},
                                {"time_ms", 0},  {"rst_sent", "-10"},  {"rst_rcvd", "-12"},
                                {"comment", ""}, {"my_call", "K1ABC"}, {"my_grid", "FN42"}};
    EXPECT_EQ(page.answer("svc_upload", {{"target", "qslmaster"}, {"qso", qso}}), "4711");
    const auto requests = fake.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().headers.at("authorization"), kKey);

    // Refusals reach the page as their texts and leave nothing of the request in the log.
    const auto refused =
        page.reply("svc_test", {{"service", "lotw"}, {"a", "K1ABC"}, {"b", "wrong-pw-in-test"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->at("err"), "LoTW login failed: check your username and password") << refused->dump();
    // The password is right here, so only the capitals in the service name can cause the refusal.
    const auto unknown = page.reply("svc_test", {{"service", "LoTW"}, {"a", "K1ABC"}, {"b", kPassword}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->at("err"), "Unknown service") << unknown->dump();
    page.send("quit_app");
    // Waiting for the exit also means the log read next is no longer being written.
    EXPECT_EQ(program.exit_status(5000ms), 0);
    const std::string log = folders.log();
    // A missing log reads as an empty string, in which the searches below would find nothing and
    // pass.
    EXPECT_NE(log.find("[app]"), std::string::npos) << "no program log was read";
    // The last two are pieces of the request paths, so a logged URL is caught even without its
    // password.
    for (const std::string secret : {kKey, kPassword, "wrong-pw-in-test", "lotwreport", "add-adif"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " is in the program log:\n" << log;
}

}  // namespace
}  // namespace wyr
