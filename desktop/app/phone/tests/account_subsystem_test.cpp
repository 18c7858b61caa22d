/*
 * Drives the phone companion as its page does, by command name, with the relay and the account
 * service on one fake host. LinkedProgram sets the fake's answers first, then builds the
 * PhoneSubsystem and takes its command list, which call() searches. Results are read from outside:
 * events, the saved file, the requests the fake has recorded, and the record under its lock. The
 * feature has to be switched on before an account is linked, or the link brings no token.
 */
#include <gtest/gtest.h>

#include "account_fakes.hpp"
#include "args.hpp"
#include "phone_subsystem.hpp"
#include "phone_test_support.hpp"
#include "wyr/remote/wire.hpp"

namespace wyr::phone {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using wyr::testing::Reply;

// The whole phone companion with its own account tasks, the relay and the account service on
// one fake host.
struct LinkedProgram {
    testing::AccountService service;
    testing::TempFolder folder;
    testing::MemoryCredentials credentials;
    testing::Events events;
    std::unique_ptr<PhoneSubsystem> phone;
    CommandList commands;

    LinkedProgram() {
        service.relay.route("/v1/decoder/link", Reply::json(R"({"device_id":"","decoder_secret":"sec-LINKED"})"));
        // Both times lie far before the 1'700'000'000 that unix_seconds returns below, so the
        // token is past its refresh time as soon as it arrives.
        service.relay.route("/v1/decoder/token", Reply::json(R"({"token":"relay-token-1","tier":"free",)"
                                                             R"("token_expires_at":1,"refresh_after":1})"));
        // With tick_thread off, passes run only where a test calls tick_pass(), so they can be
        // counted.
        phone = std::make_unique<PhoneSubsystem>(PhoneSetup{
            .events = events,
            .credentials = credentials,
            .data_dir = [this]() -> Result<std::filesystem::path> { return folder.path; },
            .halt_tx = [] {},
            .rig_connected = [] { return true; },
            .unix_seconds = [] { return std::int64_t{1'700'000'000}; },
            .default_relay_url = service.relay.url(),
            .decoder_version = "1.3.10",
            .tick_thread = false,
        });
        commands = phone->commands();
    }
    // The destructor body runs before the members go, so the phone ends while the service, folder,
    // credentials and events are still there.
    ~LinkedProgram() { phone.reset(); }

    Result<json> call(const std::string& name, json args = json::object()) {
        // Moving args inside the loop is sound because the matching command returns at once.
        for (const CommandSpec& spec : commands)
            if (spec.name == name) return spec.handler(Args(name, std::move(args)), CallContext{events, "main"});
        // ADD_FAILURE marks the test as failed but lets it run on, so an error still has to be
        // returned.
        ADD_FAILURE() << "no command " << name;
        return Error{ErrorCode::unknown_command, name};
    }
    bool shows(std::string_view state) {
        return events.wait_for("wyrapp-state", [&](const json& p) { return p.value("state", "") == state; });
    }
};

TEST(AccountSubsystem, ALinkFetchesTheTokenAndTheRelayLinkLogsInWithIt) {
    LinkedProgram program;
    ASSERT_TRUE(program.call("wyrapp_configure",
                             {{"enabled", true}, {"allowTx", false}, {"maxArmSecs", 300}, {"callsign", "K1ABC"}})
                    .ok());
    // The spaces around the address are trimmed: the answer and the saved file both hold the bare
    // address.
    const auto answer = program.call("account_link", {{"email", " op@example.org "}, {"password", "pw"}});
    ASSERT_TRUE(answer.ok()) << answer.error().text;
    EXPECT_EQ(answer.value(), json("op@example.org"));
    EXPECT_EQ(program.call("account_email").value(), json("op@example.org"));

    // The relay accepts only its own token in the hello.
    ASSERT_TRUE(program.service.relay.wait_received(1));
    // The link logs in on its own time, so the first message is read only after the wait above.
    const auto hello = remote::parse_envelope(program.service.relay.received()[0]);
    ASSERT_TRUE(hello.ok());
    const auto& payload = hello.value().payload;
    EXPECT_EQ(json::parse(std::string(payload.begin(), payload.end()))["account_token"], "relay-token-1");
    EXPECT_TRUE(program.shows("connected"));
    const json saved = json::parse(program.folder.text());
    EXPECT_EQ(saved["account_email"], "op@example.org");
    EXPECT_EQ(program.folder.text().find("sec-LINKED"), std::string::npos) << "the secret is the keyring's";

    // The service drops the decoder: its secret goes and the relay link stops.
    program.service.relay.route("/v1/decoder/token", Reply::with_status(401, R"({"error":"unknown decoder"})"));
    program.phone->app().refresh_token_now();
    EXPECT_TRUE(program.shows("removed"));
    // With the account gone the command still succeeds and answers null.
    EXPECT_EQ(program.call("account_email").value(), json(nullptr));
    EXPECT_FALSE(program.phone->app().locked([](WyrAppRecord& r) { return r.client != nullptr; }));
}

TEST(AccountSubsystem, TheTickGoesOnWhileTheAccountServiceStalls) {
    LinkedProgram program;
    ASSERT_TRUE(program.call("wyrapp_configure",
                             {{"enabled", true}, {"allowTx", false}, {"maxArmSecs", 300}, {"callsign", "K1ABC"}})
                    .ok());
    ASSERT_TRUE(program.call("account_link", {{"email", "a@b.c"}, {"password", "pw"}}).ok());
    program.service.relay.route("/v1/decoder/token", Reply{.body = "{}", .delay_before_headers = 1500ms});
    WyrApp& app = program.phone->app();
    const auto fetching = [&] { return app.locked([](WyrAppRecord& r) { return r.token_fetch_in_flight; }); };
    // The refresh check comes every fourth pass; the fetch it starts is a task of its own.
    const std::size_t before = program.service.relay.account_requests().size();
    for (int pass = 0; pass < 4; ++pass) app.tick_pass();
    ASSERT_TRUE(program.service.relay.wait_account_requests(before + 1));
    // Passes that had waited for the stalled answer would find the fetch over.
    for (int pass = 0; pass < 8; ++pass) app.tick_pass();
    EXPECT_TRUE(fetching());
    // Eight passes reach the token check twice, and each time it has to see the fetch in flight
    // and leave it alone.
    EXPECT_EQ(program.service.relay.account_requests().size(), before + 1) << "one fetch at a time";
}

TEST(AccountSubsystem, TheAccountCommandsFailWithThePanelsObject) {
    LinkedProgram program;
    program.service.relay.route("/v1/verify", Reply::with_status(400, R"({"error":"Wrong code.","code":"bad_code"})"));
    const auto refused = program.call("account_verify", {{"email", "a@b.c"}, {"code", "12"}});
    ASSERT_FALSE(refused.ok());
    // The details join the HTTP status to the service's code and error text, the latter under
    // "message". The json type keeps its keys sorted, so comparing the dumped string is stable.
    EXPECT_EQ(refused.error().details.dump(), R"({"code":"bad_code","message":"Wrong code.","offline":false,"status":400})");
    // Arguments are the command layer's to check, in its own words.
    EXPECT_THROW(program.call("account_link", {{"email", "a@b.c"}}), ArgumentError);
}

}  // namespace
}  // namespace wyr::phone
