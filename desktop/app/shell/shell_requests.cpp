#include "shell_requests.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "applog.hpp"
#include "dispatcher.hpp"
#include "json_reader.hpp"

namespace wyr {
namespace {

constexpr std::array<std::string_view, 8> kShellRequests = {
    "dialog_open",         "window_open", "window_focus", "window_geometry",
    "window_set_geometry", "monitors",    "mirror_send",  "window_request_close",
};

// Filters are the page's own suggestion: a malformed one is left out rather than refused.
std::vector<FileFilter> read_filters(const Json& list) {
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

DialogRequest read_dialog(const Args& args) {
    using Kind = DialogRequest::Kind;
    const std::string kind = args.text("kind");
    if (kind != "folder" && kind != "file" && kind != "save")
        args.refuse("kind", "unknown variant `" + kind + "`, expected `folder`, `file` or `save`");
    const Kind chosen = kind == "folder" ? Kind::folder : kind == "save" ? Kind::save_file : Kind::open_file;
    return DialogRequest{chosen, args.opt_text("title"), {}, args.opt_text("name")};
}

}  // namespace

bool is_shell_request(std::string_view cmd) {
    for (std::string_view name : kShellRequests)
        if (cmd == name) return true;
    return false;
}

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

PlatformRouter::PlatformRouter(CommandHandler& commands, WindowSystem& windows, EventSink& events,
                               std::unique_ptr<DialogAnswers> test_answers)
    : commands_(commands), windows_(windows), events_(events), test_answers_(std::move(test_answers)) {}

void PlatformRouter::invoke(const std::string& cmd, nlohmann::json args, CommandReply reply,
                            const std::string& window) {
    if (!is_shell_request(cmd)) {
        commands_.invoke(cmd, std::move(args), std::move(reply), window);
        return;
    }
    try {
        shell_request(cmd, args, reply);
    } catch (const ArgumentError& e) {
        reply(Result<Json>::failure(ErrorCode::invalid_argument, e.what()));
    } catch (...) {
        log_panic("shell request " + cmd);
        reply(Result<Json>::failure(
            ErrorCode::internal,
            "The window request " + cmd + " failed unexpectedly; the details are in the program log."));
    }
}

void PlatformRouter::shell_request(const std::string& cmd, const nlohmann::json& body,
                                   const CommandReply& reply) {
    const Args args(cmd, body);
    const auto answer = [reply](Json value) { reply(std::move(value)); };
    if (cmd == "dialog_open") {
        DialogRequest request = read_dialog(args);
        if (body.contains("filters")) request.filters = read_filters(body["filters"]);
        if (test_answers_) return answer(test_answers_->next());
        return windows_.choose_path(std::move(request), answer);
    }
    if (cmd == "window_open") {
        PopoutRequest request{args.text("label"),
                              args.text("url"),
                              args.text("title"),
                              static_cast<int>(args.u16("width")),
                              static_cast<int>(args.u16("height")),
                              args.opt_i32("x"),
                              args.opt_i32("y")};
        return windows_.open_popout(std::move(request), [reply](std::optional<std::string> error) {
            reply(error ? Result<Json>::failure(ErrorCode::invalid_argument, *error) : Result<Json>(nullptr));
        });
    }
    if (cmd == "window_focus") {
        windows_.focus(args.text("label"));
        return answer(nullptr);
    }
    if (cmd == "window_geometry") return windows_.geometry(answer);
    if (cmd == "window_set_geometry") {
        windows_.set_geometry({args.text("label"), args.i32("x"), args.i32("y"), args.i32("w"), args.i32("h"),
                               args.boolean("max")});
        return answer(nullptr);
    }
    if (cmd == "monitors") return windows_.monitors(answer);
    if (cmd == "mirror_send") {
        events_.emit("qv-mirror", args.raw("message"));
        return answer(nullptr);
    }
    // window_request_close: answered first, since closing the main window may end the program.
    const std::string label = args.text("label");
    answer(nullptr);
    windows_.request_close(label);
}

}  // namespace wyr
