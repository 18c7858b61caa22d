/*
 * Runs service commands by name with JSON arguments and checks both sides of a call: the JSON or
 * error text that comes back, and the requests the local HTTPS fake recorded. ServiceFixture comes
 * first in each test, since it points the service endpoints at the fake through the environment
 * and has to outlive the calls. Commands then looks the name up in the subsystem's table and runs
 * the handler. The credential store stays shared with the test, which can lock it or add a key
 * between two calls.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "call_support.hpp"
#include "service_fake.hpp"
#include "services_subsystem.hpp"

namespace wyr::services {
namespace {

using test::expect_nothing_of_the_request;
using test::query_of;
using test::ServiceFixture;
using test::short_profile;
using testing::Reply;
using namespace std::chrono_literals;

// Keys in memory; `reachable` false makes every call fail as a locked keyring does.
class MemoryStore final : public CredentialStore {
public:
    std::map<std::string, std::string, std::less<>> entries;
    bool reachable = true;

    // A missing name is a success holding an empty optional, while a locked store is an error. The
    // upload test relies on that difference, because each leads to its own error text.
    Result<std::optional<std::string>> get(std::string_view name) override {
        if (!reachable) return Error{ErrorCode::io, "The keyring is locked."};
        const auto it = entries.find(name);
        if (it == entries.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Result<> set(std::string_view name, std::string_view secret) override {
        entries[std::string(name)] = secret;
        return success();
    }
    Result<> remove(std::string_view name) override {
        entries.erase(std::string(name));
        return success();
    }
};

// The subsystem's commands called as the dispatcher calls them, arguments read by the table.
class Commands {
public:
    explicit Commands(CredentialStore& store, ServiceProfile profile = short_profile())
        : subsystem_(store, profile), table_(subsystem_.commands()) {}

    // Finds the command by exact name and runs its handler directly, so the result is there when
    // this returns. An ArgumentError thrown on the way becomes an invalid_argument result with the
    // same text, which lets tests compare argument errors like other failures.
    Result<Json> call(const std::string& name, Json args) {
        for (const CommandSpec& spec : table_) {
            if (spec.name != name) continue;
            EXPECT_EQ(spec.mode, Mode::async) << name << " would hold up its lane";
            try {
                // Moving args inside the loop works because both the return and the catch leave
                // the function, so no later pass reads the emptied value.
                return spec.handler(Args(name, std::move(args)), CallContext{events_, "main"});
            } catch (const ArgumentError& e) {
                return Error{ErrorCode::invalid_argument, e.what()};
            }
        }
        ADD_FAILURE() << "no command " << name;
        return Error{};
    }

private:
    // Must stay declared before table_: members are initialised in declaration order, and table_
    // is filled by calling commands() on this object.
    ServicesSubsystem subsystem_;
    CommandList table_;
    wyr::testing::NoEvents events_;
};

// A contact complete enough for svc_upload to accept. The upper-case band and the zero frequency
// matter: the upload test expects 20M to be sent as 20m and a frequency of 0 to be left out.
Json command_contact() {
    return {{"id", 0},        {"call", "DL1ABC"}, {"grid", "JO62"},     {"band", "20M"},
            {"mode", "FT8"},  {"freq_hz", 0},     {"time_ms", 0},       {"rst_sent", ""},
            {"rst_rcvd", ""}, {"comment", ""},    {"my_call", "K1ABC"}, {"my_grid", ""}};
}

// The number in a tag is the length of the value after it, so CALL:5 covers dl1ab and has to
// change with it. Call, band and state are in the opposite case to the expected DL1AB, 20m and NY,
// so the conversion is tested too.
constexpr const char* kLotwReport = "<eoh>\n<CALL:5>dl1ab<BAND:3>20M<MODE:3>FT8<STATE:2>ny<EOR>";

TEST(ServiceCommands, ConfirmationsComeAsThePagesRecords) {
    ServiceFixture f;
    MemoryStore store;
    Commands commands(store);
    f.fake.route("/lotwuser/lotwreport.adi", Reply::json(kLotwReport));
    const auto all = commands.call("svc_confirmed", {{"source", "lotw"}, {"a", "K1ABC"}, {"b", "pw"}});
    ASSERT_TRUE(all.ok()) << all.error().text;
    EXPECT_EQ(all.value(), (Json::array({{{"call", "DL1AB"},
                                          {"band", "20m"},
                                          {"mode", "FT8"},
                                          {"grid", ""},
                                          {"state", "NY"},
                                          {"country", ""}}})));
    ASSERT_TRUE(
        commands.call("svc_confirmed", {{"source", "lotw"}, {"a", "K1ABC"}, {"b", "pw"}, {"since", nullptr}})
            .ok());
    ASSERT_TRUE(
        commands
            .call("svc_confirmed", {{"source", "lotw"}, {"a", "K1ABC"}, {"b", "pw"}, {"since", "2024-01-01"}})
            .ok());
    const auto requests = f.fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(query_of(requests[0].target).find("qso_qslsince"), std::string::npos);
    EXPECT_EQ(query_of(requests[1].target).find("qso_qslsince"), std::string::npos);
    EXPECT_NE(query_of(requests[2].target).find("&qso_qslsince=2024-01-01"), std::string::npos);

    // Routing the path again changes what the next call gets. A report with a header end and no
    // records is an empty list, not an error.
    f.fake.route("/lotwuser/lotwreport.adi", Reply::json("<eoh>"));
    const auto none = commands.call("svc_confirmed", {{"source", "lotw"}, {"a", "K1ABC"}, {"b", "pw"}});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.value(), Json::array());
}

TEST(ServiceCommands, TestsSayWhetherTheLoginWorks) {
    ServiceFixture f;
    MemoryStore store;
    Commands commands(store);
    f.fake.route("/lotwuser/lotwreport.adi", Reply::json("ARRL Logbook of the World\n<eoh>\n"));
    f.fake.route("/qslcard/DownloadInBox.cfm",
                 Reply::html("Your ADIF log file has been built <a href=\"/files/k1abc.adi\">"));
    f.fake.route("/files/k1abc.adi", Reply::json("<eoh>"));
    // A 422 still counts as an accepted key: the service turned down the contents, with No QSO,
    // rather than the key.
    f.fake.route("/api/add-adif", Reply::with_status(422, R"({"message":"No QSO"})"));
    const struct {
        const char* service;
        const char* answer;
        const char* query;  // what the first request's query holds
    } cases[] = {
        {"lotw", "Login works", "qso_qslsince=2099-01-01"},
        {"eqsl", "Login works", "RcvdSince=209901010000"},
        {"qslmaster", "Key accepted", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        // A call may make more than one request, so the count taken beforehand gives the index of
        // this call's first one. With 1 request already recorded, index 1 is the first new entry.
        const std::size_t before = f.fake.requests().size();
        const auto tested = commands.call("svc_test", {{"service", c.service}, {"a", "K1ABC"}, {"b", "pw"}});
        ASSERT_TRUE(tested.ok()) << tested.error().text;
        EXPECT_EQ(tested.value(), c.answer);
        EXPECT_NE(f.fake.requests().at(before).target.find(c.query), std::string::npos);
    }
}

// Upper case or a leading blank makes a service name unknown; it is neither folded nor trimmed.
// The last two rows fail on their arguments instead, one for a missing key and one because -1 does
// not fit a u32.
TEST(ServiceCommands, NamesAreComparedExactly) {
    ServiceFixture f;
    MemoryStore store;
    Commands commands(store);
    const struct {
        const char* command;
        Json args;
        const char* text;
    } cases[] = {
        {"svc_confirmed", {{"source", "LoTW"}, {"a", "K1ABC"}, {"b", "pw"}}, "Unknown service"},
        {"svc_test", {{"service", " lotw"}, {"a", "K1ABC"}, {"b", "pw"}}, "Unknown service"},
        {"svc_upload", {{"target", "QSLMASTER"}, {"qso", command_contact()}}, "Unknown service"},
        {"svc_test", {{"service", "QRZ"}, {"a", "key"}, {"b", ""}}, "Unknown service"},
        {"svc_confirmed",
         {{"source", "lotw"}, {"a", "K1ABC"}},
         "invalid args `b` for command `svc_confirmed`: command svc_confirmed missing required key b"},
        {"svc_psk",
         {{"call", "K1ABC"}, {"sinceS", -1}},
         "invalid args `sinceS` for command `svc_psk`: invalid value: integer `-1`, expected u32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const auto answer = commands.call(c.command, c.args);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().text, c.text);
    }
    EXPECT_TRUE(f.fake.requests().empty());
}

TEST(ServiceCommands, AnUploadTakesItsKeyFromTheCredentialStore) {
    ServiceFixture f;
    MemoryStore store;
    Commands commands(store);
    f.fake.route("/api/add-adif", Reply::with_status(201, R"({"status":"ok","id":77})"));
    const Json upload = {{"target", "qslmaster"}, {"qso", command_contact()}};

    const auto no_key = commands.call("svc_upload", upload);
    ASSERT_FALSE(no_key.ok());
    EXPECT_EQ(no_key.error().text, "QSL Master API key isn't set. Add it in Settings, Online services.");
    store.reachable = false;
    const auto locked = commands.call("svc_upload", upload);
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error().text, "The keyring is locked.");
    EXPECT_TRUE(f.fake.requests().empty());

    store.reachable = true;
    // Written after Commands was built, so this upload succeeds only if the key is read from the
    // store at call time and not kept from construction.
    store.entries["services.qslmaster_key"] = "qm-secret-key";
    const auto sent = commands.call("svc_upload", upload);
    ASSERT_TRUE(sent.ok()) << sent.error().text;
    EXPECT_EQ(sent.value(), "77");
    const auto requests = f.fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("authorization"), "qm-secret-key");
    // The body is form-encoded ADIF: %3C, %3A and %3E are the opening bracket, the colon and the
    // closing bracket, which gives a band field of length 3 with the value 20m.
    EXPECT_NE(requests[0].body.find("%3Cband%3A3%3E20m"), std::string::npos);
    EXPECT_EQ(requests[0].body.find("%3Cfreq"), std::string::npos);

    const auto refused = commands.call("svc_upload", {{"target", "qslmaster"}, {"qso", Json{{"call", "X"}}}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, "invalid args `qso` for command `svc_upload`: missing field `id`");
}

TEST(ServiceCommands, NoFailureTextCarriesAPasswordKeyOrQuery) {
    ServiceFixture f;
    MemoryStore store;
    // Without a stored key the upload would fail before any request, and its error text would
    // prove nothing about the faults below.
    store.entries["services.qslmaster_key"] = "qm-secret-key";
    ServiceProfile quick = short_profile();
    quick.total_timeout = 400ms;
    Commands commands(store, quick);
    Reply late = Reply::json("{}");
    late.delay_before_headers = 5s;
    Reply cut = Reply::json(std::string(3000, 'y'));
    // 3000 bytes stay under the 4096-byte cap of short_profile, so the failure is the broken
    // connection and not the size limit.
    cut.close_mid_body = true;
    const std::vector<std::string> secrets = {"hunter2", "qm-secret-key", "K1ABC", "password=", "login="};
    const std::vector<Reply> faults = {late, cut, Reply::with_status(500, "<p>Wrong</p>"),
                                       Reply::redirect("http://127.0.0.1:1/x"),
                                       Reply::html("<html>Maintenance</html>")};
    for (std::size_t i = 0; i < faults.size(); ++i) {
        SCOPED_TRACE(i);
        for (const char* path : {"/lotwuser/lotwreport.adi", "/qslcard/DownloadInBox.cfm", "/api/add-adif"})
            f.fake.route(path, faults[i]);
        const Result<Json> answers[] = {
            commands.call("svc_confirmed", {{"source", "lotw"}, {"a", "K1ABC"}, {"b", "hunter2"}}),
            commands.call("svc_test", {{"service", "eqsl"}, {"a", "K1ABC"}, {"b", "hunter2"}}),
            commands.call("svc_upload", {{"target", "qslmaster"}, {"qso", command_contact()}}),
            commands.call("svc_test", {{"service", "qslmaster"}, {"a", "qm-secret-key"}, {"b", ""}}),
        };
        for (const auto& answer : answers) {
            ASSERT_FALSE(answer.ok());
            const std::string& text = answer.error().text;
            expect_nothing_of_the_request(text, f.fake.port(), secrets);
        }
    }
}

}  // namespace
}  // namespace wyr::services
