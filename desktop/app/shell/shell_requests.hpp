#pragma once
// The page's shell requests (dialogs, windows, the mirror between windows), answered by the
// platform layer; every other call goes on to the command dispatcher.
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>

#include "command_handler.hpp"
#include "windows.hpp"

namespace wyr {

bool is_shell_request(std::string_view cmd);

// Test mode of dialog_open: the answers queued in the JSON array of the file named by
// WYR_TEST_DIALOG_ANSWERS, taken one per request; an empty queue answers null.
class DialogAnswers {
public:
    explicit DialogAnswers(nlohmann::json answers);
    // Null when the variable is not set; a file that cannot be read or holds no JSON array
    // is reported on the error stream and queues nothing.
    static std::unique_ptr<DialogAnswers> from_environment();

    nlohmann::json next();

private:
    std::mutex mutex_;
    std::deque<nlohmann::json> queue_;  // guarded by mutex_
};

class PlatformRouter : public CommandHandler {
public:
    // test_answers, when given, replaces every native dialog.
    PlatformRouter(CommandHandler& commands, WindowSystem& windows, EventSink& events,
                   std::unique_ptr<DialogAnswers> test_answers);

    void invoke(const std::string& cmd, nlohmann::json args, CommandReply reply,
                const std::string& window) override;

private:
    void shell_request(const std::string& cmd, const nlohmann::json& args, const CommandReply& reply);

    CommandHandler& commands_;
    WindowSystem& windows_;
    EventSink& events_;
    std::unique_ptr<DialogAnswers> test_answers_;
};

}  // namespace wyr
