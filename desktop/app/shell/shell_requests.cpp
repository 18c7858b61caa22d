/*
 * Turns the page's window and dialog commands into calls on the window system, and its callback
 * answers back into return values. A command that needs an answer blocks in answer_of until the
 * callback delivers one; focus, geometry changes and mirror messages are passed on and answered
 * null at once. A dialog takes its answer from the test queue when there is one, otherwise from a
 * native dialog, and a chosen path is remembered for later file commands either way.
 */
#include "shell_requests.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "commands_contract.hpp"
#include "front_end_paths.hpp"
#include "json_reader.hpp"

namespace wyr {
namespace {

// Filters are the page's own suggestion: a malformed one is left out rather than refused.
std::vector<FileFilter> read_filters(const Json& list) {
    // A filter survives only with a string name and at least one non-empty string extension:
    // {"name":"Logs","extensions":["adi","",5]} keeps just "adi", while the same entry with [""]
    // is dropped whole.
    std::vector<FileFilter> filters;
    if (!list.is_array()) return filters;
    for (const Json& item : list) {
        if (!item.is_object() || !item.contains("name") || !item["name"].is_string()) continue;
        FileFilter filter{item["name"].get<std::string>(), {}};
        for (const Json& ext : item.value("extensions", Json::array()))
            if (ext.is_string() && !ext.get<std::string>().empty())
                filter.extensions.push_back(ext.get<std::string>());
        if (!filter.extensions.empty()) filters.push_back(std::move(filter));
    }
    return filters;
}

DialogRequest read_dialog(const contract::window::DialogOpenArgs& args) {
    using Kind = DialogRequest::Kind;
    // A kind other than "folder" or "save" opens a file; an unknown word is not refused.
    const Kind kind = args.kind == "folder" ? Kind::folder
                      : args.kind == "save" ? Kind::save_file
                                            : Kind::open_file;
    DialogRequest request{kind, args.title, {}, args.name};
    if (args.filters.present()) request.filters = read_filters(args.filters.raw());
    return request;
}

// The window system answers through a callback, on its own thread, and always answers; the
// command waits for it. A mutex and condition variable, which the thread sanitizer follows.
template <class Answer, class Start>
Answer answer_of(Start&& start) {
    struct Waiting {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<Answer> answer;  // guarded by mutex
    };
    // Shared with the callback, which may still be unlocking the mutex or returning from
    // notify_all when the waiter wakes and leaves; on the waiter's stack the mutex could be gone
    // by then.
    auto waiting = std::make_shared<Waiting>();
    start([waiting](Answer value) {
        std::lock_guard lock(waiting->mutex);
        waiting->answer = std::move(value);
        waiting->answered.notify_all();
    });
    std::unique_lock lock(waiting->mutex);
    // The lock is taken only after start returns, so a callback that runs inside start does not
    // deadlock; the predicate then finds the answer already there and the wait ends at once. There
    // is no timeout: a callback that is dropped uncalled blocks the command for good.
    waiting->answered.wait(lock, [&] { return waiting->answer.has_value(); });
    return std::move(*waiting->answer);
}

}  // namespace

DialogAnswers::DialogAnswers(nlohmann::json answers) {
    if (answers.is_array())
        for (auto& answer : answers) queue_.push_back(std::move(answer));
}

std::unique_ptr<DialogAnswers> DialogAnswers::from_environment() {
    const char* path = std::getenv("WYR_TEST_DIALOG_ANSWERS");
    if (path == nullptr) return nullptr;
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    auto answers = read_json(text);
    // Reading through istreambuf_iterator leaves the stream's flags alone, so !in here means that
    // the file did not open. A bad file still yields an empty queue rather than a null pointer,
    // which keeps test mode on and native dialogs out of the run.
    if (!in || !answers.ok() || !answers.value().is_array()) {
        std::fprintf(
            stderr,
            "wyr-decoder: WYR_TEST_DIALOG_ANSWERS: %s holds no JSON array (%s); every dialog answers null\n",
            path, answers.ok() ? "another value" : answers.error().text.c_str());
        return std::make_unique<DialogAnswers>(Json::array());
    }
    return std::make_unique<DialogAnswers>(std::move(answers).value());
}

Json DialogAnswers::next() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return nullptr;
    Json answer = std::move(queue_.front());
    queue_.pop_front();
    return answer;
}

WindowRequests::WindowRequests(WindowSystem& windows, EventSink& events,
                               std::unique_ptr<DialogAnswers> test_answers)
    : windows_(windows), events_(events), test_answers_(std::move(test_answers)) {}

CommandList WindowRequests::commands() {
    namespace manifest = contract::window;
    // The handlers capture this, so the WindowRequests object must outlive the command table and
    // the calls made through it.
    return manifest::command_table({
        .dialog_open = [this](const manifest::DialogOpenArgs& args, const CallContext&) -> Result<Json> {
            DialogRequest request = read_dialog(args);
            // Taken before the request is moved into choose_path below. A save dialog counts as a
            // file here, like an open dialog.
            const Picked kind = request.kind == DialogRequest::Kind::folder ? Picked::folder : Picked::file;
            // Test answers are checked first, so a headless run with queued answers still gets
            // them instead of the failure.
            if (!test_answers_ && !windows_.has_file_dialogs())
                return Result<Json>::failure(ErrorCode::not_found, "No file dialogs in headless mode.");
            Json chosen = test_answers_ ? test_answers_->next() : answer_of<Json>([&](WindowSystem::Done done) {
                windows_.choose_path(std::move(request), done);
            });
            // What the user chose, the page may then have the program write, read or show.
            if (chosen.is_string()) remember_picked_path(chosen.get<std::string>(), kind);
            return chosen;
        },
        .mirror_send = [this](const manifest::MirrorSendArgs& args, const CallContext&) -> Result<Json> {
            events_.emit("qv-mirror", args.message.raw());
            return nullptr;
        },
        .monitors = [this](const CallContext&) -> Result<Json> {
            return answer_of<Json>([&](WindowSystem::Done done) { windows_.monitors(done); });
        },
        .window_focus = [this](const manifest::WindowFocusArgs& args, const CallContext&) -> Result<Json> {
            windows_.focus(args.label);
            return nullptr;
        },
        .window_geometry = [this](const CallContext&) -> Result<Json> {
            return answer_of<Json>([&](WindowSystem::Done done) { windows_.geometry(done); });
        },
        .window_open = [this](const manifest::WindowOpenArgs& args, const CallContext&) -> Result<Json> {
            PopoutRequest request{args.label, args.url, args.title, args.width, args.height, args.x, args.y};
            // Here a value is the failure text and an empty optional means success, the reverse of
            // the other answers.
            const auto error = answer_of<std::optional<std::string>>(
                [&](WindowSystem::Opened done) { windows_.open_popout(std::move(request), done); });
            if (error) return Result<Json>::failure(ErrorCode::invalid_argument, *error);
            return nullptr;
        },
        .window_request_close = [this](const manifest::WindowRequestCloseArgs& args,
                                       const CallContext& ctx) -> Result<Json> {
            // Answered first, since closing the main window may end the program.
            *ctx.after_answer = [this, label = args.label] { windows_.request_close(label); };
            // The deferred close holds its own copy of the label, because it runs after this call
            // and its arguments are done with.
            return nullptr;
        },
        .window_set_geometry = [this](const manifest::WindowSetGeometryArgs& args,
                                      const CallContext&) -> Result<Json> {
            windows_.set_geometry({args.label, args.x, args.y, args.w, args.h, args.max});
            return nullptr;
        },
    });
}

}  // namespace wyr
