#pragma once
// The page's shell requests (dialogs, windows, the mirror between windows): the commands of
// the "window" owner, answered by the window system.
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>

#include "subsystem.hpp"
#include "windows.hpp"

namespace wyr {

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

class WindowRequests : public Subsystem {
public:
    // test_answers, when given, replaces every native dialog.
    WindowRequests(WindowSystem& windows, EventSink& events, std::unique_ptr<DialogAnswers> test_answers);

    std::string_view name() const override { return "window"; }
    // Each command waits on its lane for the window system's answer; the dialog, which waits
    // for the user, runs beside the others.
    CommandList commands() override;

private:
    WindowSystem& windows_;
    EventSink& events_;
    std::unique_ptr<DialogAnswers> test_answers_;
};

}  // namespace wyr
