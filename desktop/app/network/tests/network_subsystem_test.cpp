/*
 * Runs the time synchronisation commands through the dispatcher to a network subsystem whose time
 * query is a stub that fails at once, without a socket. A command's direct answer and the status
 * events are separate paths: a test gets the first from call() and waits for the second in events.
 * The last test covers the server list taken from the environment.
 */
#include "network_subsystem.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "application.hpp"
#include "call_support.hpp"
#include "corrected_clock.hpp"
#include "time_sync_test_support.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;

// The network subsystem alone, behind the dispatcher, with a server that never answers.
struct NetworkApp {
    NetworkApp() : app(events, subsystems(events), network_manifest()) {}

    static std::vector<std::unique_ptr<Subsystem>> subsystems(EventSink& events) {
        std::vector<std::unique_ptr<Subsystem>> all;
        // Pushed in because an initialiser list would have to copy the unique_ptr.
        all.push_back(std::make_unique<NetworkSubsystem>(
            events,
            [](const std::string& server, std::chrono::milliseconds) {
                return qv::sntp_no_answer_text(server);
            },
            std::vector<std::string>{"x.test"}));
        return all;
    }
    static std::vector<ManifestCommand> network_manifest() {
        std::vector<ManifestCommand> commands;
        std::copy_if(command_manifest().begin(), command_manifest().end(), std::back_inserter(commands),
                     [](const ManifestCommand& c) { return c.owner == "network"; });
        return commands;
    }
    Result<Json> call(const std::string& cmd, Json args = Json::object()) {
        // invoke answers through a callback. Waiting on this turns the answer into a return value,
        // and silence for 10 s into an internal error.
        testing::Handover<Result<Json>> answer;
        app.invoke(
            cmd, std::move(args), [&answer](Result<Json> outcome) { answer.set(std::move(outcome)); },
            "main");
        return answer.wait_for(10s).value_or(Result<Json>::failure(ErrorCode::internal, "no answer"));
    }

    // Must stay above app, which is built with a reference to it and so has to be destroyed first.
    testing::TimeSyncEvents events;
    Application app;
};

TEST(TimeSyncCommands, ConfigAnswersNullAndSendsTheStatusThatStatusAnswers) {
    NetworkApp network;
    const Result<Json> configured =
        network.call("timesync_config", Json{{"enabled", true}, {"server", " Auto "}, {"intervalS", 60}});
    ASSERT_TRUE(configured.ok()) << configured.error().text;
    EXPECT_TRUE(configured.value().is_null());
    const auto sent =
        network.events.wait_for([](const nlohmann::json& s) { return s.at("enabled").get<bool>(); });
    ASSERT_TRUE(sent);
    // The spaces around " Auto " are cut but its capital stays.
    EXPECT_EQ(sent->at("choice"), "Auto");
    EXPECT_EQ(sent->at("interval_s"), 60);

    // The check against the silent server fails, and the status says so.
    ASSERT_TRUE(network.events.wait_for_checks(1));
    const Result<Json> status = network.call("timesync_status");
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value().size(), 15u);
    EXPECT_EQ(status.value().at("last_error"), "x.test did not answer in time");
    EXPECT_FALSE(status.value().at("synced"));
    EXPECT_TRUE(network.call("timesync_check_now").ok());
    EXPECT_TRUE(network.events.wait_for_checks(2));
    // The clock offset is shared by the whole process, so it is cleared for the tests that follow.
    clear_clock_offset();
}

TEST(TimeSyncCommands, ConfigRefusesAnIntervalThatIsNotAWholeNumberAndChangesNothing) {
    NetworkApp network;
    for (const Json& interval : {Json(-5), Json(30.5), Json("30")}) {
        SCOPED_TRACE(interval.dump());
        const Result<Json> refused = network.call(
            "timesync_config", Json{{"enabled", true}, {"server", "auto"}, {"intervalS", interval}});
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, ErrorCode::invalid_argument);
        EXPECT_NE(refused.error().text.find("intervalS"), std::string::npos) << refused.error().text;
    }
    // The refused requests asked for enabled true, so no event and a status still off show that no
    // part of them was applied.
    EXPECT_EQ(network.events.count(), 0u);
    EXPECT_FALSE(network.call("timesync_status").value().at("enabled"));
}

TEST(TimeServers, TestsCanReplaceTheDefaultServersThroughTheEnvironment) {
    ::setenv("WYR_TIME_SERVERS", "127.0.0.1:11123,,127.0.0.1:11124", 1);
    // The empty item between the two commas is dropped, so two servers remain.
    EXPECT_EQ(time_servers_from_environment(),
              (std::vector<std::string>{"127.0.0.1:11123", "127.0.0.1:11124"}));
    ::unsetenv("WYR_TIME_SERVERS");
    EXPECT_EQ(time_servers_from_environment(), kDefaultTimeServers);
    EXPECT_EQ(kDefaultTimeServers.size(), 4u);
}

}  // namespace
}  // namespace wyr
