/*
 * Runs the shell's commands through the application's dispatcher, by name and with JSON arguments,
 * and checks answers, error texts and side effects. ShellApp builds an Application from one
 * ShellSubsystem plus the extra subsystems a test hands in; send() starts a command and returns an
 * answer that can be waited for, and call() does the waiting. The quit action is replaced by a
 * counter, so quit_app can run inside the test process. The heartbeat, the restart count and the
 * environment belong to the whole process, so a test that depends on them sets them first.
 */
#include "shell_subsystem.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "application.hpp"
#include "applog.hpp"
#include "call_support.hpp"
#include "command_manifest.hpp"
#include "files.hpp"
#include "maker_site.hpp"
#include "test_support.hpp"
#include "ui_heartbeat.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;

using testing::Handover;
using testing::NoEvents;
using Answer = Handover<Result<Json>>;

// The program's command list as a program of the shell alone has it: the other owners' built
// commands answer "not built" too.
std::vector<ManifestCommand> shell_only_manifest() {
    // A copy, so the marks set below do not reach the program's own list.
    std::vector<ManifestCommand> list = command_manifest();
    for (ManifestCommand& command : list) {
        // A command that is already marked keeps its own text, and the shell's commands stay as
        // they are.
        if (command.owner != "shell" && !command.not_built) command.not_built = "Not in this test's program.";
    }
    return list;
}

// The application with the shell alone (everything else answers "not built"), whose
// quit_app counts instead of ending the test.
struct ShellApp {
    explicit ShellApp(std::vector<std::unique_ptr<Subsystem>> more = {})
        : app(events, with_shell(std::move(more)), shell_only_manifest()) {}

    // Runs while app is being initialised. The shell goes first, the extra subsystems follow in
    // the order given.
    std::vector<std::unique_ptr<Subsystem>> with_shell(std::vector<std::unique_ptr<Subsystem>> more) {
        auto owned = std::make_unique<ShellSubsystem>([this] { ++quits; }, credentials);
        // Taken before the unique_ptr moves on; the move leaves the object where it is, so the
        // pointer still points at it.
        shell = owned.get();
        std::vector<std::unique_ptr<Subsystem>> all;
        all.push_back(std::move(owned));
        for (auto& subsystem : more) all.push_back(std::move(subsystem));
        return all;
    }

    // Calls through the bridge's entry.
    std::shared_ptr<Answer> send(const std::string& cmd, Json args = Json::object()) {
        // The callback owns a share of the answer, so a reply that comes after the caller has
        // stopped waiting still has somewhere to go.
        auto answer = std::make_shared<Answer>();
        app.invoke(
            cmd, std::move(args), [answer](Result<Json> outcome) { answer->set(std::move(outcome)); },
            "main");
        return answer;
    }
    // A missing answer fails the test without stopping it: the caller gets an internal error in
    // place of an empty optional.
    Result<Json> call(const std::string& cmd, Json args = Json::object()) {
        const auto outcome = send(cmd, std::move(args))->wait_for(30s);
        if (!outcome) ADD_FAILURE() << cmd << " was never answered";
        return outcome.value_or(Result<Json>::failure(ErrorCode::internal, "no answer"));
    }

    // Atomic because the quit action may run on another thread than the one that reads the count.
    std::atomic<int> quits{0};
    ShellSubsystem* shell = nullptr;
    NoEvents events;
    // Never asked: no test here loads or saves settings.
    SecretServiceStore credentials{"com.quorvane.wyrdecoder.test"};
    // Has to stay the last member. Its initialiser calls with_shell(), which sets shell and uses
    // credentials; were shell declared after it, the nullptr initialiser would run later and wipe
    // the pointer. Being last, it is also destroyed first, while the counter that the quit action
    // increments still exists.
    Application app;
};

// A subsystem whose one synchronous command takes 5 s, as a file decode or a log import may.
class SlowSubsystem : public Subsystem {
public:
    // The owner doubles as the subsystem's name, so a test chooses whose lane the command
    // occupies: "shell" puts it in the shell's own.
    SlowSubsystem(std::string owner, std::string command)
        : owner_(std::move(owner)), command_(std::move(command)) {}
    std::string_view name() const override { return owner_; }
    CommandList commands() override {
        return {{command_, Mode::sync, [](const Args&, const CallContext&) -> Result<Json> {
                     std::this_thread::sleep_for(5s);
                     return "slow done";
                 }}};
    }

private:
    // name() hands out a view of this string, so it must not change while the subsystem is in use.
    std::string owner_;
    std::string command_;
};

// An empty object, an object with an unknown key and an array must all give the same answer: the
// command does not refuse arguments it has no use for.
TEST(ShellCommands, AnswerTheIdentityWhateverTheyAreGiven) {
    ShellApp shell;
    for (const Json& args : {Json::object(), Json{{"x", 1}}, Json::array()}) {
        const Result<Json> outcome = shell.call("app_info", args);
        ASSERT_TRUE(outcome.ok()) << outcome.error().text;
        EXPECT_EQ(outcome.value()["name"], "WYR Decoder");
        EXPECT_EQ(outcome.value()["version"], "1.3.10");
        EXPECT_EQ(outcome.value()["core"], "qv-core");
        // Depends on the machine, so only the lower bound is checked.
        EXPECT_GE(outcome.value()["threads"].get<unsigned>(), 1u);
    }
}

// The page shows and links to the maker's site and support address that app_info names: the
// build's, which are also the ones the program agrees to open.
TEST(ShellCommands, AnswerTheMakersAddressesThatThePageMayOpen) {
    const char* old = ::getenv("WYR_SERVICE_ENDPOINTS");
    // Copied before setenv(), because the pointer from getenv() may no longer hold the old value
    // afterwards. The optional keeps "was unset" apart from "was empty" for the restore at the
    // end.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("WYR_SERVICE_ENDPOINTS", "maker_web=https://maker.example/", 1);
    ShellApp shell;
    const Result<Json> outcome = shell.call("app_info");
    ASSERT_TRUE(outcome.ok()) << outcome.error().text;
    EXPECT_EQ(outcome.value()["maker_site"], "https://maker.example");
    EXPECT_TRUE(link_allowed(outcome.value()["maker_site"].get<std::string>() + "/support/"));
    const std::string address = outcome.value()["support_address"];
    EXPECT_EQ(address, support_address());
    // An empty support address is accepted; there is then no mailto link to check.
    if (!address.empty()) EXPECT_TRUE(link_allowed("mailto:" + address + "?subject=help")) << address;
    if (saved) ::setenv("WYR_SERVICE_ENDPOINTS", saved->c_str(), 1);
    else ::unsetenv("WYR_SERVICE_ENDPOINTS");
}

// Names are matched exactly, so a capital letter or a trailing space makes one unknown.
// invoke_handler() returns false for it without calling the reply, while invoke() turns the same
// case into an error answer.
TEST(ShellCommands, AnUnknownNameIsHandedBackAndTheBridgeAnswersItNotFound) {
    ShellApp shell;
    EXPECT_FALSE(shell.app.invoke_handler(
        "App_info", Json::object(), [](const Result<Json>&) { FAIL(); }, "main"));
    const Result<Json> outcome = shell.call("app_info ");
    EXPECT_FALSE(outcome.ok());
    // Two spaces: one ends the name that was sent, the other belongs to the message.
    EXPECT_EQ(outcome.error().text, "Command app_info  not found");
    EXPECT_EQ(outcome.error().code, ErrorCode::unknown_command);
}

TEST(ShellCommands, HeartbeatRecordsItsTimeAndAnswersTheRestartCount) {
    ShellApp shell;
    // Cleared so that a recorded beat shows: uptime_ms() is at least 1.
    UI_HEARTBEAT_MS.store(0);
    UI_RESTART_COUNT.store(2);
    const Result<Json> outcome = shell.call("ui_alive");
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value(), 2);
    EXPECT_NE(UI_HEARTBEAT_MS.load(), 0u);
    // Put back, since the counter outlives this test.
    UI_RESTART_COUNT.store(0);
}

TEST(ShellCommands, CloseProtocolCommandsSetTheirFlagsAndQuitRunsTheQuitAction) {
    ShellApp shell;
    // A reference to the shell's own state, so the effect of each command below shows in it
    // directly.
    CloseState& close = shell.shell->close_state();
    EXPECT_TRUE(shell.call("frontend_ready").ok());
    EXPECT_TRUE(close.frontend_ready.load());

    // An arbitrary non-zero time, to show that opening the dialog leaves it alone and closing it
    // sets it to 0.
    close.last_close_ms.store(1234);
    EXPECT_TRUE(shell.call("close_dialog_state", Json{{"open", true}}).ok());
    EXPECT_TRUE(close.dialog_open.load());
    EXPECT_EQ(close.last_close_ms.load(), 1234u);

    // Not a boolean: refused, nothing changes.
    const Result<Json> refused = shell.call("close_dialog_state", Json{{"open", 1}});
    EXPECT_EQ(refused.error().text,
              "invalid args `open` for command `close_dialog_state`: invalid type: integer `1`, expected a "
              "boolean");
    EXPECT_EQ(refused.error().code, ErrorCode::invalid_argument);
    EXPECT_TRUE(close.dialog_open.load());

    // Closing the dialog also forgets the last announced close request.
    EXPECT_TRUE(shell.call("close_dialog_state", Json{{"open", false}}).ok());
    EXPECT_FALSE(close.dialog_open.load());
    EXPECT_EQ(close.last_close_ms.load(), 0u);

    EXPECT_TRUE(shell.call("quit_app").ok());
    EXPECT_EQ(shell.quits.load(), 1);
}

TEST(ShellCommands, ASlowSynchronousCommandDoesNotDelayTheHeartbeatOrQuit) {
    // One slow command in another subsystem's lane, one in the shell's own.
    std::vector<std::unique_ptr<Subsystem>> slow;
    slow.push_back(std::make_unique<SlowSubsystem>("log", "slow_log_import"));
    slow.push_back(std::make_unique<SlowSubsystem>("shell", "slow_shell_work"));
    ShellApp shell(std::move(slow));
    // send() does not wait for the answer, so both slow commands are under way or queued when the
    // quick ones are sent.
    const auto import = shell.send("slow_log_import");
    const auto work = shell.send("slow_shell_work");

    // Generous next to 5 s: only a heartbeat queued behind the slow commands misses it.
    for (const char* name : {"ui_alive", "frontend_ready", "quit_app"}) {
        // Three waits of up to 2 s could add up to 6 s and outlast the 5 s sleep; the checks after
        // the loop catch that.
        const auto answer = shell.send(name)->wait_for(2s);
        ASSERT_TRUE(answer.has_value()) << name << " waited behind a slow command";
        EXPECT_TRUE(answer->ok()) << name << ": " << answer->error().text;
    }
    EXPECT_EQ(shell.quits.load(), 1);
    // A wait of 0 ms only asks whether the answer is there already. Had the slow commands ended by
    // now, the quick answers would prove nothing.
    EXPECT_FALSE(import->wait_for(0ms).has_value()) << "the slow command ended before the check";
    EXPECT_FALSE(work->wait_for(0ms).has_value()) << "the slow command ended before the check";
    // The slow commands are still answered, although the quit action has already run.
    EXPECT_EQ(import->wait_for(30s).value_or(Result<Json>::failure(ErrorCode::internal, "none")).value(),
              "slow done");
    EXPECT_EQ(work->wait_for(30s).value_or(Result<Json>::failure(ErrorCode::internal, "none")).value(),
              "slow done");
}

// As the page sends them: an empty folder as null, append as a boolean, no since-time as null.
TEST(ShellCommands, TheFileCommandsTakeThePagesArgumentsAndRefuseMalformedOnes) {
    // Declared before the application, so the folders are in place when it is built and go away
    // only after it is destroyed.
    testing::ScopedFolders folders;
    ShellApp shell;
    const Result<Json> written =
        shell.call("write_text_file",
                   Json{{"name", "wyr.adi"}, {"content", "<eoh>"}, {"dir", nullptr}, {"append", false}});
    ASSERT_TRUE(written.ok()) << written.error().text;
    // A null folder stands for "contests" below the application's data folder, and the answer is
    // the full path of the file.
    const std::string path = (folders.data_home() / kAppIdentifier / "contests" / "wyr.adi").string();
    EXPECT_EQ(written.value(), path);
    EXPECT_TRUE(
        shell.call("write_text_file", Json{{"name", "wyr.adi"}, {"content", "\n"}, {"append", true}}).ok());

    const Result<Json> read = shell.call("read_log_file", Json{{"path", path}, {"sinceMs", nullptr}});
    ASSERT_TRUE(read.ok()) << read.error().text;
    EXPECT_EQ(read.value()["changed"], true);
    // The text of the first write plus the newline that the second appended. The second call left
    // dir out, which leads to the same folder as null.
    EXPECT_EQ(read.value()["content"], "<eoh>\n");
    // Handing back the mtime_ms of the last read is how a caller polls: an unchanged file is
    // answered with changed false and empty content, so its text is not sent again.
    const Result<Json> again =
        shell.call("read_log_file", Json{{"path", path}, {"sinceMs", read.value()["mtime_ms"]}});
    EXPECT_EQ(again.value(),
              (Json{{"changed", false}, {"mtime_ms", read.value()["mtime_ms"]}, {"content", ""}}));

    // A name that would climb out of the folder is refused with a text of its own.
    const Result<Json> bad_name = shell.call("write_text_file", Json{{"name", "../x"}, {"content", ""}});
    EXPECT_EQ(bad_name.error().text, "invalid file name");
    // In order: a negative time, a fractional time, a text where a boolean belongs, and a missing
    // content.
    for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
             {"read_log_file", Json{{"path", path}, {"sinceMs", -1}}},
             {"read_log_file", Json{{"path", path}, {"sinceMs", 1.5}}},
             {"write_text_file", Json{{"name", "x"}, {"content", ""}, {"append", "yes"}}},
             {"write_text_file", Json{{"name", "x"}}},
         }) {
        const Result<Json> refused = shell.call(command, args);
        EXPECT_FALSE(refused.ok()) << args.dump();
        EXPECT_EQ(refused.error().code, ErrorCode::invalid_argument) << args.dump();
    }
    // Both refused writes named the file x, so its absence shows that nothing is created when an
    // argument is refused.
    EXPECT_FALSE(std::filesystem::exists(folders.data_home() / kAppIdentifier / "contests" / "x"));
}

// Through the dispatcher as the page calls them; a FIFO read is refused at once, so the shell's
// lane goes on answering.
TEST(ShellCommands, TheUtilityCommandsAnswerAndAFifoDoesNotHoldTheLane) {
    testing::ScopedFolders folders;
    install_program_log(folders.root());
    ShellApp shell;
    // With no log written yet, asking for the text succeeds and answers a sentence, while the
    // export fails with the same sentence, less the newline.
    EXPECT_EQ(shell.call("crash_log_text").value(), "There is no program log yet.\n");
    EXPECT_EQ(shell.call("crash_log_export").error().text, "There is no program log yet.");

    const std::filesystem::path data = folders.data_home() / kAppIdentifier;
    // mkfifo() does not create parent folders.
    std::filesystem::create_directories(data);
    ASSERT_EQ(::mkfifo((data / "pipe.adi").c_str(), 0600), 0);
    // A blocking open of a FIFO for reading waits for a writer, and none comes here. The answer to
    // app_info shows that the read does not hold up the commands behind it.
    const auto read = shell.send("read_log_file", Json{{"path", (data / "pipe.adi").string()}});
    EXPECT_TRUE(shell.call("app_info").ok());
    const auto refused = read->wait_for(10s);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->error().text, (data / "pipe.adi").string() + " is not a regular file");

    EXPECT_EQ(shell.call("open_data_dir").value(), data.string());
    EXPECT_EQ(shell.call("open_link", Json{{"url", "https://example.org/"}}).error().text, "That link is not allowed.");
    EXPECT_EQ(shell.call("reveal_file", Json{{"path", "/etc/passwd"}}).error().code, ErrorCode::invalid_argument);
    const std::string diagnostics = shell.call("diagnostics_text", Json{{"settingsSummary", "ptt=CAT"}}).value();
    // The summary sent by the page stands unchanged under its heading, and the log section is
    // empty because there is no program log yet.
    EXPECT_NE(diagnostics.find("Settings:\nptt=CAT\n\nLog:\n\n\nRadio state now: not connected\n\n"),
              std::string::npos)
        << diagnostics;
    const Json stats = shell.call("sys_stats").value();
    EXPECT_GT(stats["mem_total"].get<std::uint64_t>(), 0u);
}

}  // namespace
}  // namespace wyr
