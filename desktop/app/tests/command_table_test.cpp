/*
 * Checks how the command table answers: a handler's return value becomes the outcome's value, a
 * thrown exception's text becomes its error, and an unregistered name gets an error that repeats
 * it.
 */
#include "command_table.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace {
using nlohmann::json;

wyr::CommandOutcome run(wyr::CommandTable& table, const std::string& cmd, json args = json::object()) {
  std::optional<wyr::CommandOutcome> answer;
  int replies = 0;
  // The callback refers to this function's locals, so the answer has to come before invoke()
  // returns; a missing or second one fails the count below.
  table.invoke(cmd, std::move(args), [&](wyr::CommandOutcome o) {
    answer = std::move(o);
    ++replies;
  });
  EXPECT_EQ(replies, 1);
  return answer.value_or(wyr::CommandOutcome::failure("no answer"));
}

TEST(CommandTable, AnswersEachCommandOnceWithItsValueOrItsFailure) {
  wyr::CommandTable table;
  table.add("echo", [](const json& args) { return args.at("v"); });
  table.add("refuse", [](const json&) -> json { throw std::runtime_error("The rig is not connected."); });

  auto echoed = run(table, "echo", {{"v", 5}});
  EXPECT_TRUE(echoed.ok);
  EXPECT_EQ(echoed.value, 5);

  auto refused = run(table, "refuse");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "The rig is not connected.");

  auto unknown = run(table, "nope");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error, "Unknown command: nope");
}

}  // namespace
