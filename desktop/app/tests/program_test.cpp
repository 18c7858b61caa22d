// The built program as a whole, started headless in folders of its own.
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "program_launch.hpp"

namespace {

using namespace wyr::testing;
using nlohmann::json;
using namespace std::chrono_literals;

TEST(Program, ASecondLaunchIsHandedToTheFirstAndAKilledOneIsReplaced) {
    Folders folders;
    auto first = std::make_unique<Program>(folders);
    const std::string address = first->first_line();
    ASSERT_TRUE(address.starts_with("http://127.0.0.1:"));
    ASSERT_NE(address.find("#token="), std::string::npos);
    EXPECT_TRUE(folders.log_gets("[app] webview WebKitGTK "));
    EXPECT_NE(folders.log().find("[app] start 1.3.10 linux\n"), std::string::npos) << folders.log();

    // The hand-over is quick, but a loaded machine can take seconds to start a process.
    Program second(folders);
    EXPECT_EQ(second.exit_status(30s), 0);
    EXPECT_EQ(second.first_line(), address) << "the running instance's address, token and all";
    EXPECT_EQ(second.error_line_with("already running"),
              "wyr-decoder: the program is already running; its page is at the address below");
    EXPECT_TRUE(folders.log_gets("[app] a second launch was handed over")) << folders.log();
    EXPECT_EQ(first->exit_status(0ms), std::nullopt);

    // Killed outright, the first leaves its lock file and socket behind.
    first->signal(SIGKILL);
    EXPECT_EQ(first->exit_status(5000ms), 128 + SIGKILL);
    Program third(folders);
    ASSERT_TRUE(third.first_line().starts_with("http://127.0.0.1:"));
    third.signal(SIGTERM);
    EXPECT_EQ(third.exit_status(5000ms), 0);
}

TEST(Program, HelpIsAnAnswerAndABadOptionAMistake) {
    Folders folders;
    Program help(folders, {}, {"--help"});
    EXPECT_EQ(help.first_line(), "usage: wyr-decoder [--headless] [--port N]");
    EXPECT_EQ(help.exit_status(10s), 0);
    Program bad(folders, {}, {"--headles"});
    EXPECT_EQ(bad.error_line_with("usage"), "usage: wyr-decoder [--headless] [--port N]");
    EXPECT_EQ(bad.exit_status(10s), 2);
}

TEST(Program, ClosingTheMainWindowBeforeTheFrontEndIsReadyEndsTheProgram) {
    Folders folders;
    Program program(folders);
    Page page(program.first_line());
    page.send("window_request_close", {{"label", "main"}});
    EXPECT_EQ(program.exit_status(5000ms), 0);
}

TEST(Program, AReadyFrontEndIsAskedOnceThenQuitEndsTheProgram) {
    Folders folders;
    Program program(folders);
    Page page(program.first_line());
    EXPECT_EQ(page.answer("frontend_ready"), nullptr);

    EXPECT_EQ(page.answer("window_request_close", {{"label", "main"}}), nullptr);
    EXPECT_EQ(page.next(), json({{"event", "close-requested"}, {"payload", nullptr}}));
    // Within 300 ms of the announcement: ignored, so the next frame is the heartbeat's answer.
    EXPECT_EQ(page.answer("window_request_close", {{"label", "main"}}), nullptr);
    EXPECT_EQ(page.answer("ui_alive"), 0);
    EXPECT_EQ(program.exit_status(0ms), std::nullopt);

    page.send("quit_app");
    EXPECT_EQ(page.next(), std::nullopt);  // never answered: the program ends
    EXPECT_EQ(program.exit_status(5000ms), 0);
}

TEST(Program, TheWatchdogReloadsASilentPage) {
    Folders folders;
    Program program(folders, {"WYR_WATCHDOG_SILENCE_MS=500", "WYR_WATCHDOG_CHECK_MS=100"});
    Page page(program.first_line());
    EXPECT_EQ(page.answer("ui_alive"), 0);
    EXPECT_EQ(page.next(), json({{"event", "shell-reload"}, {"payload", {{"label", "main"}}}}));
    // The reloaded page's first heartbeat learns of the restart.
    EXPECT_EQ(page.answer("ui_alive"), 1);
    EXPECT_TRUE(
        folders.log_gets("[ui] window page stopped answering for 0 s (the 'page is having a problem' / black "
                         "screen): reloading it, restart number 1 since the program started"))
        << folders.log();
}

TEST(Program, TheWatchdogLeavesAClosedPageAlone) {
    Folders folders;
    // The silence is long enough for a loaded machine (or a sanitizer build) to see the page go
    // before the watchdog first looks.
    Program program(folders, {"WYR_WATCHDOG_SILENCE_MS=1000", "WYR_WATCHDOG_CHECK_MS=100"});
    const std::string address = program.first_line();
    {
        Page page(address);
        EXPECT_EQ(page.answer("ui_alive"), 0);
    }
    // Several silences long with no page open: nothing to reload.
    std::this_thread::sleep_for(3500ms);
    Page reopened(address);
    EXPECT_EQ(reopened.answer("ui_alive"), 0) << "no restart was counted";
    EXPECT_EQ(folders.log().find("reloading"), std::string::npos) << folders.log();
}

}  // namespace
