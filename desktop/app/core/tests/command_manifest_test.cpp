/*
 * Feeds JSON text to parse_command_manifest and hand-built rows to not_built_tables, then checks
 * the fields, the grouping and the error sentences that come back. Refusals arrive as
 * std::logic_error, so logic_error_of turns the outcome of a call into text that one comparison
 * can check. The program's own list is checked only for being non-empty.
 */
#include "command_manifest.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace wyr {
namespace {

// Returns the message of the std::logic_error that the action throws, or "no error" when it
// returns normally. An exception of another type is not caught here and fails the calling test.
std::string logic_error_of(const auto& action) {
    try {
        action();
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(CommandManifest, ReadsEachCommandsModeOwnerLaneAndSentence) {
    const auto commands = parse_command_manifest(R"({
        "not_built_yet": {"rig": "Rig control is not available yet in this version."},
        "commands": [
            {"name": "cat_connect", "mode": "async", "owner": "transmit", "feature": "rig"},
            {"name": "ui_alive", "mode": "sync", "owner": "shell", "lane": "control"}
        ]})");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].name, "cat_connect");
    EXPECT_EQ(commands[0].mode, Mode::async);
    EXPECT_EQ(commands[0].owner, "transmit");
    // cat_connect states no lane, so this pins subsystem as the default.
    EXPECT_EQ(commands[0].lane, Lane::subsystem);
    // The sentence is found through the feature: cat_connect names rig, and not_built_yet maps rig
    // to this text.
    EXPECT_EQ(commands[0].not_built, "Rig control is not available yet in this version.");
    EXPECT_EQ(commands[1].mode, Mode::sync);
    EXPECT_EQ(commands[1].lane, Lane::control);
    EXPECT_FALSE(commands[1].not_built);
}

TEST(CommandManifest, RefusesAMalformedList) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"not_built_yet": {}, "commands": [{"name": "a", "mode": "later", "owner": "shell"}]})",
         "the command a has the unknown mode later"},
        {R"({"not_built_yet": {}, "commands": [{"name": "a", "mode": "sync", "owner": "shell", "lane": "x"}]})",
         "the command a has the unknown lane x"},
        {R"({"not_built_yet": {}, "commands": [{"name": "a", "mode": "sync", "owner": "log", "feature": "qso"}]})",
         "the command a names the unknown feature qso"},
    };
    for (const auto& c : cases) EXPECT_EQ(logic_error_of([&] { parse_command_manifest(c.text); }), c.error);
    // Here not_built_yet is absent. Only the start of the message is compared, so the detail after
    // the colon may vary.
    EXPECT_TRUE(logic_error_of([] {
                    parse_command_manifest(R"({"commands": []})");
                }).starts_with("the command list is malformed: "));
}

TEST(CommandManifest, TheProgramsListReads) {
    EXPECT_FALSE(command_manifest().empty());
}

TEST(NotBuiltTables, GroupTheCommandsNobodyServesByOwnerAndRefuseABuiltOneLeftOut) {
    const std::vector<ManifestCommand> manifest = {
        {"qso_list", Mode::sync, "log", Lane::subsystem, "The QSO log is not available yet in this version."},
        {"qso_add", Mode::sync, "log", Lane::subsystem, "The QSO log is not available yet in this version."},
        {"start_rx", Mode::sync, "receive", Lane::subsystem, "Receiving is not available yet."},
        {"ui_alive", Mode::sync, "shell", Lane::control, std::nullopt},
    };
    // The second argument holds the names that are served. qso_add drops out although its row has
    // a sentence, which leaves qso_list for log and start_rx for receive.
    const auto tables = not_built_tables(manifest, {"ui_alive", "qso_add"});
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].owner, "log");
    ASSERT_EQ(tables[0].commands.size(), 1u);
    EXPECT_EQ(tables[0].commands[0].name, "qso_list");
    EXPECT_EQ(tables[1].owner, "receive");

    // ui_alive has no sentence to answer with, so it cannot go into a table when nobody serves it.
    EXPECT_EQ(logic_error_of([&] { not_built_tables(manifest, {"qso_add"}); }),
              "the command ui_alive is built, yet no subsystem serves it");
}

}  // namespace
}  // namespace wyr
