#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "application.hpp"
#include "command_manifest.hpp"
#include "program_subsystems.hpp"

namespace wyr {
namespace {

class NoEvents : public EventSink {
public:
    void emit(const std::string&, const Json&) override {}
};

std::vector<std::unique_ptr<Subsystem>> the_program() {
    return program_subsystems(std::make_unique<ShellSubsystem>([] {}));
}

TEST(CommandList, EveryServedCommandIsListedWithItsModeOwnerAndLane) {
    std::map<std::string, const ManifestCommand*> listed;
    for (const ManifestCommand& command : command_manifest()) {
        EXPECT_TRUE(listed.emplace(command.name, &command).second) << command.name << " is listed twice";
    }
    std::set<std::string> served;
    for (const auto& subsystem : the_program()) {
        for (const CommandSpec& spec : subsystem->commands()) {
            SCOPED_TRACE(spec.name);
            EXPECT_TRUE(served.insert(spec.name).second) << "served twice";
            const auto found = listed.find(spec.name);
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
    for (const auto& subsystem : the_program())
        for (const CommandSpec& spec : subsystem->commands()) served.insert(spec.name);
    for (const ManifestCommand& command : command_manifest()) {
        SCOPED_TRACE(command.name);
        if (served.contains(command.name)) continue;
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<CommandResult> answer;  // guarded by mutex
        ASSERT_TRUE(app.invoke_handler(
            command.name, Json::object(),
            [&](const CommandResult& result) {
                std::lock_guard lock(mutex);
                answer = result;
                ready.notify_all();
            },
            "main"));
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return answer.has_value(); });
        EXPECT_FALSE(answer->ok());
        EXPECT_EQ(answer->error(), *command.not_built);
        EXPECT_EQ(answer->code(), error_code::kNotBuilt);
    }
}

}  // namespace
}  // namespace wyr
