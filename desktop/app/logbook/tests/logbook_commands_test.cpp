// The logbook commands through the subsystem's command table against a WYRlog fake: the key
// test, the count, sending, clearing and fetching, and the member lookup.
#include "logbook_subsystem.hpp"

#include <gtest/gtest.h>

#include "logbook_test_support.hpp"

namespace wyr::logbook {
namespace {

using namespace testing;

class LogbookCommands : public ::testing::Test {
protected:
    LogbookCommands() {
        LogbookSetup setup{test_setup(folder, store, clock), std::chrono::hours(1)};
        subsystem = std::make_unique<LogbookSubsystem>(setup);
        commands = subsystem->commands();
    }
    Result<Json> run(const std::string& name, Json args = Json::object()) { return call(commands, name, std::move(args)); }
    void with_key() {
        ASSERT_TRUE(run("wyrlog_set", {{"enabled", false}, {"server", fake.server()}, {"key", "wyr_0123456789abcdefghij"}}).ok());
    }
    std::string failure(const std::string& name, Json args = Json::object()) {
        const auto answer = run(name, std::move(args));
        return answer.ok() ? "(succeeded: " + answer.value().dump() + ")" : answer.error().text;
    }

    WyrlogFake fake;
    DataFolder folder;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    ManualClock clock;
    std::unique_ptr<LogbookSubsystem> subsystem;
    CommandList commands;
};

TEST_F(LogbookCommands, WithoutAKeyNothingIsSent) {
    ASSERT_TRUE(run("wyrlog_set", {{"enabled", true}, {"server", fake.server()}, {"key", nullptr}}).ok());
    Json many = Json::array();
    for (int i = 0; i < 600; ++i) many.push_back(contact("K1ABC"));
    EXPECT_EQ(failure("wyrlog_send_batch", {{"qsos", many}}), "Enter your WYRlog API key first.");
    EXPECT_EQ(failure("wyrlog_test"), "Enter your WYRlog API key first.");
    EXPECT_EQ(failure("wyrlog_count"), "Add your WYRlog API key in Settings, Online services.");
    EXPECT_EQ(failure("wyrlog_clear"), "Add your WYRlog API key in Settings, Online services.");
    EXPECT_EQ(failure("wyrlog_fetch", {{"afterId", 0}}), "Add your WYRlog API key in Settings, Online services.");
    EXPECT_EQ(run("wyrlog_queue", {{"qso", contact("K1ABC")}}).value(), nullptr);
    EXPECT_EQ(run("wyrlog_status").value()["queued"], 0);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(LogbookCommands, TestAndCountReadTheLogbookAnswer) {
    with_key();
    fake.route("/logbook", Reply::json(R"({"contacts":1520,"logbook":{"name":"Home","callsign":"AB1CD"}})"));
    EXPECT_EQ(run("wyrlog_test").value(), "Connected to logbook Home (AB1CD), 1520 contacts");
    EXPECT_EQ(run("wyrlog_count").value(), 1520);
    fake.route("/logbook", Reply::json(R"({"contacts":"12","logbook":{}})"));
    EXPECT_EQ(run("wyrlog_test").value(), "Connected to logbook ? (?), 0 contacts");
    EXPECT_EQ(run("wyrlog_count").value(), 0);
    // Another server, or a sign-in page, is never "Connected".
    for (Reply other : {Reply::html(), Reply::json(R"({"contacts":3})"), Reply::json("[]")}) {
        fake.route("/logbook", other);
        EXPECT_EQ(failure("wyrlog_test"), "This server does not answer like WYRlog.");
    }
    fake.route("/logbook", Reply::with_status(401, R"({"message":"nope"})"));
    EXPECT_EQ(failure("wyrlog_count"), "WYRlog does not accept this key. Make a new one.");
    EXPECT_EQ(run("wyrlog_status").value()["blocked"], false);
    EXPECT_EQ(fake.requests().front().headers.at("authorization"), "Bearer wyr_0123456789abcdefghij");
}

TEST_F(LogbookCommands, ErrorTextsFollowTheReply) {
    with_key();
    const std::pair<Reply, std::string> cases[] = {
        {Reply::with_status(500, R"({"code":"db","message":"maintenance"})"), "WYRlog: maintenance (500)"},
        {Reply::with_status(500, R"({"error":"overloaded"})"), "WYRlog: overloaded (500)"},
        {Reply{.status = 502, .content_type = "text/html", .body = "<html>bad gateway</html>"},
         "WYRlog answered with an error (502)."},
        {Reply::with_status(403), "WYRlog needs the Standard plan or above to send contacts with an API key."},
        {Reply::with_status(429), "WYRlog says too many requests; waiting a minute."},
    };
    for (const auto& [reply, text] : cases) {
        SCOPED_TRACE(text);
        fake.route("/logbook", reply);
        EXPECT_EQ(failure("wyrlog_count"), text);
    }
    ASSERT_TRUE(run("wyrlog_set", {{"enabled", false}, {"server", "https://127.0.0.1:1"}, {"key", nullptr}}).ok());
    EXPECT_TRUE(failure("wyrlog_count").starts_with("Could not reach WYRlog: ")) << failure("wyrlog_count");
}

TEST_F(LogbookCommands, SendBatchSendsUpToFiveHundredInOneRequest) {
    with_key();
    fake.route("/logbook/qsos", Reply::json(R"({"added":3,"duplicates":2,"skipped":"1"})"));
    Json five_hundred = Json::array();
    for (int i = 0; i < 500; ++i) five_hundred.push_back(contact("K1ABC"));
    EXPECT_EQ(run("wyrlog_send_batch", {{"qsos", five_hundred}}).value(), Json::array({3, 2, 0}));
    EXPECT_EQ(Json::parse(fake.requests().back().body)["qsos"].size(), 500u);
    five_hundred.push_back(contact("K2ABC"));
    EXPECT_EQ(failure("wyrlog_send_batch", {{"qsos", five_hundred}}), "At most 500 contacts at a time.");
    Json bad = contact("K3ABC");
    bad.erase("my_grid");
    EXPECT_EQ(failure("wyrlog_send_batch", {{"qsos", Json::array({contact("K1ABC"), bad})}}),
              "invalid args `qsos` for command `wyrlog_send_batch`: missing field `my_grid`");
    EXPECT_EQ(run("wyrlog_send_batch", {{"qsos", Json::array()}}).value(), Json::array({3, 2, 0}));
    EXPECT_EQ(fake.requests().back().body, R"({"qsos":[]})");
    EXPECT_EQ(fake.requests().size(), 2u);
    fake.route("/logbook/qsos", Reply::html());
    EXPECT_EQ(failure("wyrlog_send_batch", {{"qsos", Json::array({contact("K1ABC")})}}),
              "The server's answer was not WYRlog's, so nothing is known to have been sent.");
}

TEST_F(LogbookCommands, ClearAsksForTheLogbookThenDeletesItWithABody) {
    with_key();
    fake.route("/logbook/qsos", Reply::json(R"({"deleted":1520})"));
    fake.route("/logbook", Reply::json(R"({"logbook":{"id":0}})"));
    EXPECT_EQ(run("wyrlog_clear").value(), 1520);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(Json::parse(requests[1].body), (Json{{"confirm", "clear"}, {"logbook_id", 0}}));
    EXPECT_EQ(requests[1].headers.at("authorization"), "Bearer wyr_0123456789abcdefghij");

    for (const char* unnamed : {R"({"contacts":1})", R"({"logbook":{"id":"12"}})", R"({"logbook":[]})"}) {
        fake.route("/logbook", Reply::json(unnamed));
        EXPECT_EQ(failure("wyrlog_clear"), "WYRlog did not say which logbook this key is for.");
    }
    EXPECT_EQ(fake.requests().size(), 5u);

    fake.route("/logbook", Reply::json(R"({"logbook":{"id":7}})"));
    const std::pair<Reply, std::string> deletes[] = {
        {Reply::with_status(405), "WYRlog does not have the clear call yet."},
        {Reply::with_status(500, R"({"message":"maintenance"})"), "WYRlog: maintenance (500)"},
        {Reply::with_status(400, R"({"error":"x"})"), "WYRlog: could not clear the logbook (400)"},
        {Reply::with_status(403), "WYRlog needs the Standard plan or above to use an API key."},
        {Reply::with_status(429), "WYRlog says too many requests. Try again in a minute."},
    };
    for (const auto& [reply, text] : deletes) {
        fake.route("/logbook/qsos", reply);
        EXPECT_EQ(failure("wyrlog_clear"), text);
    }
    fake.route("/logbook/qsos", Reply::json(""));
    EXPECT_EQ(run("wyrlog_clear").value(), 0);
}

TEST_F(LogbookCommands, FetchHandsThePageOnUnread) {
    with_key();
    fake.route("/logbook/qsos?after_id=0&limit=500", Reply::json(R"({"qsos":[{"id":4}],"next_after_id":4})"));
    fake.route("/logbook/qsos?after_id=18446744073709551615&limit=500", Reply::html());
    EXPECT_EQ(run("wyrlog_fetch", {{"afterId", 0}}).value(), Json::parse(R"({"qsos":[{"id":4}],"next_after_id":4})"));
    EXPECT_EQ(run("wyrlog_fetch", {{"afterId", 18446744073709551615ULL}}).value(), nullptr);
    EXPECT_FALSE(run("wyrlog_fetch", {{"afterId", -1}}).ok());
    EXPECT_FALSE(run("wyrlog_fetch", {{"afterId", 1.5}}).ok());
    EXPECT_EQ(fake.requests().size(), 2u);
}

TEST_F(LogbookCommands, AQueuedContactReachesTheServerAtOnce) {
    fake.route("/logbook/qsos", Reply::json(R"({"added":1})"));
    ASSERT_TRUE(run("wyrlog_set", {{"enabled", true}, {"server", fake.server()}, {"key", "wyr_0123456789abcdefghij"}}).ok());
    EXPECT_EQ(run("wyrlog_queue", {{"qso", contact("K1ABC")}}).value(), nullptr);
    for (int i = 0; i < 500 && run("wyrlog_status").value()["sent"] != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(run("wyrlog_status").value()["sent"], 1);
    EXPECT_EQ(Json::parse(fake.requests().back().body)["qsos"][0],
              (Json{{"band", "20m"}, {"callsign", "K1ABC"}, {"date", "2023-11-14"}, {"freq", 14.074},
                    {"grid", "FN42"}, {"mode", "FT8"}, {"notes", ""}, {"rst_rcvd", "-12"}, {"rst_sent", "-10"},
                    {"time", "22:13:20"}}));
}

TEST(WyrlogContactJson, DatesFrequenciesAndLeftOutMembers) {
    const auto json = [](std::int64_t time_ms, std::int64_t freq_hz, std::string band) {
        return wyrlog_qso_json(log::QsoDto{.band = std::move(band), .freq_hz = freq_hz, .time_ms = time_ms});
    };
    EXPECT_EQ(json(-5, 0, "").dump(),
              R"({"callsign":"","date":"1970-01-01","grid":"","mode":"","notes":"","rst_rcvd":"","rst_sent":"","time":"00:00:00"})");
    EXPECT_EQ(json(1'700'000'000'000, 7'000'000, "40m").dump(),
              R"({"band":"40m","callsign":"","date":"2023-11-14","freq":7.0,"grid":"","mode":"","notes":"","rst_rcvd":"","rst_sent":"","time":"22:13:20"})");
    EXPECT_EQ(json(951'782'400'000, 14'074'000, "")["date"], "2000-02-29");
    EXPECT_EQ(json(951'782'400'000, 14'074'000, "")["freq"].dump(), "14.074");
}

TEST_F(LogbookCommands, LookupNormalisesTheCallAndSendsNoKey) {
    with_key();
    fake.route("/lookup/AB1CD%2FP", Reply::json(R"({"callsign":"AB1CD/P","name":"Ann","member_no":42,"awards":3,)"
                                                R"("licence_year":-2019,"address":["1 Road",7,"Town"],"x":1})"));
    const Json found = run("wyrlog_lookup", {{"call", "  ab1cd/p "}}).value();
    EXPECT_EQ(found, (Json{{"call", "AB1CD/P"}, {"name", "Ann"}, {"city", ""}, {"country", ""}, {"grid", ""},
                           {"licence_class", ""}, {"licence_year", ""}, {"qsl", ""}, {"member_no", "42"},
                           {"member_since", ""}, {"awards", 3}, {"address", {"1 Road", "Town"}}, {"profile", ""}}));
    EXPECT_FALSE(fake.requests().back().has_header("authorization"));
    for (const char* not_a_call : {"", "   ", "AB-1CD", "AB 1CD", "ÄB1CD"})
        EXPECT_EQ(run("wyrlog_lookup", {{"call", not_a_call}}).value(), nullptr);
    EXPECT_EQ(fake.requests().size(), 1u);
    for (const char* no_member : {R"({"callsign":5})", R"({"name":"x"})", "not json"}) {
        fake.route("/lookup/K1ABC", Reply::json(no_member));
        EXPECT_EQ(run("wyrlog_lookup", {{"call", "k1abc"}}).value(), nullptr);
    }
    // 404 is no member; other errors say their status, 401 included.
    EXPECT_EQ(run("wyrlog_lookup", {{"call", "N0NE"}}).value(), nullptr);
    fake.route("/lookup/K1ABC", Reply::with_status(401));
    EXPECT_EQ(failure("wyrlog_lookup", {{"call", "K1ABC"}}), "WYRlog answered with an error (401).");
}

TEST_F(LogbookCommands, ALookupAnswered429PausesEveryLookupTenMinutes) {
    with_key();
    fake.route("/lookup/K1ABC", Reply::with_status(429));
    EXPECT_EQ(failure("wyrlog_lookup", {{"call", "K1ABC"}}), std::string(kLookupsPaused));
    fake.route("/lookup/K1ABC", Reply::json(R"({"callsign":"K1ABC"})"));
    clock.now += 599;
    EXPECT_EQ(failure("wyrlog_lookup", {{"call", "K2ABC"}}), std::string(kLookupsPaused));
    EXPECT_EQ(fake.requests().size(), 1u);
    clock.now += 1;
    EXPECT_EQ(run("wyrlog_lookup", {{"call", "K1ABC"}}).value()["call"], "K1ABC");
}

}  // namespace
}  // namespace wyr::logbook
