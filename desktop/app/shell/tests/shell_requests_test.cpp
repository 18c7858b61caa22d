/*
 * Drives the window requests by command name, the way they arrive through the dispatcher, with
 * headless windows behind them. A call goes from the dispatcher to the command table of
 * WindowRequests; its result comes back through a callback, while events land in a sink that
 * records them in order. The fixture builds this chain afresh for each test, and the dialog test
 * rebuilds it with prepared answers. The last test checks which page addresses count as our own.
 */
#include "shell_requests.hpp"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "call_support.hpp"
#include "json_reader.hpp"
#include "nested_json.hpp"
#include "test_support.hpp"

namespace wyr {
namespace {

using nlohmann::json;

// Records what goes past it.
class RecordedEvents : public EventSink {
public:
    void emit(const std::string& event, const json& payload) override { sent.push_back({event, payload}); }
    std::vector<std::pair<std::string, json>> sent;
};

// The window requests in front of the headless windows, through the dispatcher.
class ShellRequests : public ::testing::Test {
protected:
    // Turns the callback into a return value by waiting for it, for up to 10 s. If no answer
    // comes, the caller gets an internal error, so the test fails rather than hangs. The calls are
    // made in the name of the main window.
    Result<json> call(const std::string& cmd, json args = json::object()) {
        testing::Handover<Result<json>> answer;
        EXPECT_TRUE(dispatcher->dispatch(
            cmd, std::move(args), [&](const Result<json>& result) { answer.set(result); }, "main"))
            << cmd;
        return answer.wait_for(std::chrono::seconds(10))
            .value_or(Result<json>::failure(ErrorCode::internal, "no answer"));
    }
    void make_requests(std::unique_ptr<DialogAnswers> answers = nullptr) {
        // The old dispatcher holds commands taken from the old WindowRequests, so it goes before
        // they are replaced.
        dispatcher.reset();
        requests = std::make_unique<WindowRequests>(windows, events, std::move(answers));
        dispatcher = std::make_unique<Dispatcher>(std::vector<CommandTable>{{"window", requests->commands()}},
                                                  events, [](std::string_view) {});
    }
    void SetUp() override { make_requests(); }

    // The order of the members matters: windows takes the sink and its callback uses the two
    // members after it, so these are built earlier and outlive it. The requests and the
    // dispatcher, which build on the windows, come last and are destroyed first.
    RecordedEvents events;
    std::atomic<int> main_closes = 0;
    testing::Handover<bool> main_closed;
    HeadlessWindows windows{events,
                            [this] {
                                // Counted before the signal, so whoever waits for main_closed
                                // finds this close already in the count.
                                ++main_closes;
                                main_closed.set(true);
                            },
                            [] { return true; }};
    std::unique_ptr<WindowRequests> requests;
    std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(ShellRequests, HeadlessHasNoDesktopWindows) {
    const Result<json> opened = call("window_open", {{"label", "popout-log"},
                                                     {"url", "/?popout=log"},
                                                     {"title", "Log - WYR Decoder"},
                                                     {"width", 960},
                                                     {"height", 680}});
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text, "No desktop windows in headless mode.");
    // Queries answer with empty lists and setting a geometry succeeds, so a caller needs no
    // special case for them; opening a window or a dialog is what fails.
    EXPECT_EQ(call("window_geometry").value(), json::array());
    EXPECT_EQ(call("monitors").value(), json::array());
    EXPECT_TRUE(call("window_set_geometry",
                     {{"label", "main"}, {"x", 1}, {"y", 2}, {"w", 800}, {"h", 600}, {"max", false}})
                    .ok());
    // The page falls back on the browser's own file picker on this text.
    const Result<json> chosen = call("dialog_open", {{"kind", "file"}, {"title", nullptr}, {"filters", json::array()}});
    ASSERT_FALSE(chosen.ok());
    EXPECT_EQ(chosen.error().text, "No file dialogs in headless mode.");
}

TEST_F(ShellRequests, RelaysMirrorMessagesAndReloadsAsEvents) {
    const json message = {{"t", "state"}, {"from", "abc"}, {"patch", {{"rx", true}}}};
    EXPECT_TRUE(call("mirror_send", {{"message", message}}).ok());
    windows.reload("main");
    // Two events from two routes: the mirror message came through a command and is passed on
    // unchanged, the reload was asked of the windows directly.
    ASSERT_EQ(events.sent.size(), 2u);
    EXPECT_EQ(events.sent[0], (std::pair<std::string, json>{"qv-mirror", message}));
    EXPECT_EQ(events.sent[1], (std::pair<std::string, json>{"shell-reload", {{"label", "main"}}}));
}

TEST_F(ShellRequests, CloseRequestsOfTheMainWindowGoToTheCloseHandling) {
    // Each close follows its answer, in the order the requests came.
    EXPECT_TRUE(call("window_request_close", {{"label", "popout-log"}}).ok());
    EXPECT_TRUE(call("window_request_close", {{"label", "main"}}).ok());
    ASSERT_TRUE(main_closed.wait_for(std::chrono::seconds(10)));
    // The pop-out's close was asked for first and closes run in order, so it is over by now; a
    // count of 1 shows that it did not reach the main window's handling.
    EXPECT_EQ(main_closes, 1);
}

TEST_F(ShellRequests, RefusesMalformedRequestsWithTheArgumentTexts) {
    EXPECT_EQ(
        call("window_focus").error().text,
        "invalid args `label` for command `window_focus`: command window_focus missing required key label");
    EXPECT_EQ(call("dialog_open", {{"kind", "folders"}}).error().text,
              "invalid args `kind` for command `dialog_open`: unknown variant `folders`, expected `folder`, "
              "`file` or `save`");
    EXPECT_EQ(
        call("mirror_send").error().text,
        "invalid args `message` for command `mirror_send`: command mirror_send missing required key message");
    // None of the refused requests had a side effect on the main window.
    EXPECT_EQ(main_closes, 0);
}

TEST_F(ShellRequests, TestDialogAnswersComeInTurnThenNull) {
    testing::ScopedFolders folders;
    const auto file = folders.root() / "answers.json";
    const auto answers_from = [&](const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before anything reads it.
        std::ofstream(file, std::ios::trunc) << text;
        ::setenv("WYR_TEST_DIALOG_ANSWERS", file.c_str(), 1);
        // The variable is needed just while from_environment runs. Building new requests also
        // starts the answers from the first again.
        make_requests(DialogAnswers::from_environment());
        ::unsetenv("WYR_TEST_DIALOG_ANSWERS");
    };
    const json folder = {{"kind", "folder"}, {"title", "Replay folder"}, {"filters", json::array()}};
    // Three answers for four calls: the null inside the list uses up a turn like the others, and
    // the fourth call gets null because the list is spent.
    answers_from(R"(["/home/op/slots", null, "/home/op/log.adi"])");
    for (const json& expected :
         {json("/home/op/slots"), json(nullptr), json("/home/op/log.adi"), json(nullptr)})
        EXPECT_EQ(call("dialog_open", folder).value(), expected);

    // Nested to the reader's limit, the list is read.
    const std::string deepest_answer = testing::nested_json(kMaxJsonDepth - 1);
    // The brackets add one level to the kMaxJsonDepth - 1 inside, which makes exactly the limit;
    // the refused text further down has one level more.
    answers_from("[" + deepest_answer + "]");
    EXPECT_EQ(call("dialog_open", folder).value(), json::parse(deepest_answer));

    // A file that holds no list, or one nested beyond the limit, answers null to everything.
    for (const std::string& text :
         {std::string(R"({"not": "a list"})"), "[" + testing::nested_json(kMaxJsonDepth) + "]"}) {
        answers_from(text);
        EXPECT_EQ(call("dialog_open", folder).value(), nullptr) << text.substr(0, 20);
    }
    // Without the variable there is no answers object at all, the same null the fixture starts
    // with, and dialogs are then refused with the headless text.
    EXPECT_EQ(DialogAnswers::from_environment(), nullptr);
}

TEST(SameOriginPath, KeepsPagesOfOurOriginOnly) {
    const std::string origin = "http://127.0.0.1:27310";
    struct Case {
        const char* url;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/?popout=log", "/?popout=log"},
        {"/index.html?popout=map#token=old", "/index.html?popout=map"},
        {"http://127.0.0.1:27310/?popout=roster", "/?popout=roster"},
        {"//evil.example/?popout=log", std::nullopt},
        {"http://evil.example/?popout=log", std::nullopt},
        {"http://127.0.0.1:27311/?popout=log", std::nullopt},
        {"http://127.0.0.1:27310.evil.example/", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(same_origin_path(c.url, origin), c.expected) << c.url;
    // The "popout-" prefix is taken off; a label without it comes back unchanged.
    EXPECT_EQ(popout_name("popout-log"), "log");
    EXPECT_EQ(popout_name("main"), "main");
}

}  // namespace
}  // namespace wyr
