/*
 * Compares the command manifest with what the program's subsystems offer, in both directions. One
 * test looks up each served command in the manifest and compares the details; the other calls the
 * listed commands that no subsystem serves through Application and checks the error they answer.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "application.hpp"
#include "call_support.hpp"
#include "command_manifest.hpp"
#include "program_subsystems.hpp"

namespace wyr {
namespace {

using testing::NoEvents;

std::vector<std::unique_ptr<Subsystem>> the_program() {
    // Static, because the subsystems built on these objects are returned and used after this
    // function has ended.
    static NoEvents events;
    static SecretServiceStore credentials{"com.quorvane.wyrdecoder.test"};
    static HeadlessWindows windows(
        events, [] {}, [] { return false; });
    return program_subsystems(events, std::make_unique<ShellSubsystem>([] {}, credentials),
                              std::make_unique<WindowRequests>(windows, events, nullptr));
}

TEST(CommandList, EveryServedCommandIsListedWithItsModeOwnerAndLane) {
    std::map<std::string, const ManifestCommand*> listed;
    for (const ManifestCommand& command : command_manifest()) {
        // The map keeps addresses, so the list behind command_manifest() has to outlive this loop.
        // emplace answers false for a name already present, which reports a duplicate.
        EXPECT_TRUE(listed.emplace(command.name, &command).second) << command.name << " is listed twice";
    }
    std::set<std::string> served;
    for (const auto& subsystem : the_program()) {
        for (const CommandSpec& spec : subsystem->commands()) {
            SCOPED_TRACE(spec.name);
            EXPECT_TRUE(served.insert(spec.name).second) << "served twice";
            const auto found = listed.find(spec.name);
            // An ASSERT, since the lines below dereference found.
            ASSERT_NE(found, listed.end()) << "served but not in desktop/commands.json";
            EXPECT_EQ(found->second->mode, spec.mode);
            EXPECT_EQ(found->second->owner, subsystem->name());
            EXPECT_EQ(found->second->lane, spec.lane);
            EXPECT_FALSE(found->second->not_built) << "served, yet listed as not built";
        }
    }
}

TEST(CommandList, EveryListedCommandIsServedAndTheOnesNotBuiltSaySoWithTheirCode) {
    NoEvents events;
    Application app(events, the_program());
    std::set<std::string> served;
    // The first set of subsystems was moved into app, so a second one is built to read the names
    // from.
    for (const auto& subsystem : the_program())
        for (const CommandSpec& spec : subsystem->commands()) served.insert(spec.name);
    for (const ManifestCommand& command : command_manifest()) {
        SCOPED_TRACE(command.name);
        if (served.contains(command.name)) continue;
        testing::Handover<Result<Json>> answer;
        // Even a command that is not built must be accepted here; its refusal comes through the
        // callback as a result.
        ASSERT_TRUE(app.invoke_handler(
            command.name, Json::object(), [&](const Result<Json>& result) { answer.set(result); }, "main"));
        const Result<Json> result = answer.wait();
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error().text, *command.not_built);
        EXPECT_EQ(result.error().code, ErrorCode::not_built);
    }
}

}  // namespace
}  // namespace wyr
