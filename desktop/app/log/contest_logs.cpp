/*
 * Loading and saving share one mutex and one test: only text that parses as a JSON object is
 * written, and stored text failing that test is moved aside and reported as none. A failed read is
 * returned as an error instead.
 */
#include "contest_logs.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

#include "applog.hpp"
#include "files.hpp"

namespace wyr::log {
namespace {

// Guards the file: a load never sees a save's moving aside half done.
std::mutex& file_mutex() {
    static std::mutex mutex;
    return mutex;
}

bool is_json_object(const std::string& text) {
    // With exceptions off, broken text parses to a discarded value, which is not an object.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    return doc.is_object();
}

}  // namespace

Result<std::optional<std::string>> load_contest_logs() {
    std::lock_guard lock(file_mutex());
    WYR_TRY(auto text, read_config_file(kContestLogsFile));
    if (!text || is_json_object(*text)) return text;
    if (const auto dir = config_dir(); dir.ok()) move_aside_unreadable(dir.value() / kContestLogsFile);
    program_log_line("log", "contest_logs.json was unreadable and was moved aside");
    return std::optional<std::string>{};
}

Result<> save_contest_logs(const std::string& text) {
    if (!is_json_object(text))
        return Result<>::failure(ErrorCode::invalid_argument, "The contest logs to keep are not a JSON object.");
    std::lock_guard lock(file_mutex());
    return write_config_file(kContestLogsFile, text);
}

}  // namespace wyr::log
