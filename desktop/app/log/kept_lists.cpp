#include "kept_lists.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

#include "applog.hpp"
#include "files.hpp"

namespace wyr::log {
namespace {

using Json = nlohmann::json;
using Lists = std::map<std::string, std::string>;

// Saves read, change and write the whole file; one at a time, so none is lost.
std::mutex& kept_file_mutex() {
    static std::mutex mutex;
    return mutex;
}

Result<Lists> read_lists() {
    const auto text = read_config_file(kKeptListsFile);
    Lists lists;
    if (text.ok() && !text.value()) return lists;
    // A file that is no text at all (not UTF-8, or unreadable) is moved aside like one that is
    // no JSON object, or every later save would fail on it for good.
    const Json doc = text.ok() ? Json::parse(*text.value(), nullptr, false) : Json();
    if (!doc.is_object()) {
        if (const auto dir = config_dir(); dir.ok()) move_aside_unreadable(dir.value() / kKeptListsFile);
        program_log_line("log", "worked_lists.json was unreadable and was moved aside");
        return lists;
    }
    for (const auto& [key, value] : doc.items()) {
        if (value.is_string()) lists[key] = value.get<std::string>();
    }
    return lists;
}

}  // namespace

Result<Lists> load_kept_lists() {
    std::lock_guard lock(kept_file_mutex());
    return read_lists();
}

Result<> save_kept_list(const std::string& key, const std::optional<std::string>& text) {
    std::lock_guard lock(kept_file_mutex());
    WYR_TRY(auto read, read_lists());
    Lists lists = std::move(read);
    if (text)
        lists[key] = *text;
    else
        lists.erase(key);
    return write_config_file(kKeptListsFile, Json(lists).dump());
}

}  // namespace wyr::log
