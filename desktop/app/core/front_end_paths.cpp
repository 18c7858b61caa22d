/*
 * Decides whether a path named by the caller may be used, by comparing where it really leads with
 * the program's own folders and the paths picked earlier. Picks live only in a JSON file:
 * remembering one rewrites that file, and each check that gets past the text tests reads it again,
 * so picks outlast a run. Both sides of a comparison go through the same link resolution at the
 * time of the check, while the answer is the caller's own path, normalized but with its links
 * unresolved.
 */
#include "front_end_paths.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "applog.hpp"
#include "files.hpp"
#include "json_reader.hpp"

namespace wyr {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPickedPathsFile = "picked_paths.json";

struct PickedPath {
    fs::path path;
    Picked kind;
};

// Guards the read, change and write of kPickedPathsFile: two dialogs may answer at once.
std::mutex picked_mutex;

// "/a/b/" ends in an empty component that would not match the "c" of "/a/b/c", so it becomes
// "/a/b"; the root stays "/".
fs::path without_trailing_separator(fs::path path) {
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    return path;
}

// Where the path leads with every symbolic link followed, so that a link cannot lead out of an
// admitted folder, and a folder reached through a link compares equal. weakly_canonical stops
// at a link that leads nowhere yet; such a link is followed by hand, since a file created
// through it lands where it points. Empty after too many links (a loop), which nothing admits.
fs::path resolved(const fs::path& path) {
    fs::path current = path.lexically_normal();
    // Each round follows one link and starts over, because its target may itself pass through
    // further links.
    for (int links = 0; links < 40; ++links) {
        std::error_code ec;
        fs::path out = fs::weakly_canonical(current, ec);
        // On an error the unresolved path is walked instead; the loop below still follows the
        // links it finds.
        if (ec) out = current;
        fs::path prefix;
        std::optional<fs::path> next;
        for (auto step = out.begin(); step != out.end() && !next; ++step) {
            prefix /= *step;
            if (!fs::is_symlink(fs::symlink_status(prefix, ec))) continue;
            const fs::path target = fs::read_symlink(prefix, ec);
            if (ec) break;
            // A relative target counts from the link's own folder: with /a/link pointing to ../b,
            // /a/link/x becomes /a/../b/x and then /b/x.
            fs::path rest = target.is_absolute() ? target : prefix.parent_path() / target;
            for (auto after = std::next(step); after != out.end(); ++after) rest /= *after;
            next = rest.lexically_normal();
        }
        if (!next) return without_trailing_separator(out);
        current = *next;
    }
    return {};
}

// Compares whole components, not characters: /a/b holds /a/b and /a/b/c, but not /a/bc.
bool at_or_below(const fs::path& path, const fs::path& folder) {
    const auto [left, right] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return left == folder.end();
}

// A missing, unreadable or malformed file counts as an empty list, and an entry without a text
// path is skipped. An entry without "folder" is taken as a file, the narrower grant.
std::vector<PickedPath> load_picked() {
    std::vector<PickedPath> picked;
    const auto text = read_config_file(kPickedPathsFile);
    if (!text.ok() || !text.value()) return picked;
    const auto json = read_json(*text.value());
    if (!json.ok() || !json.value().is_array()) return picked;
    for (const nlohmann::json& item : json.value()) {
        if (!item.is_object() || !item.contains("path") || !item["path"].is_string()) continue;
        const bool folder = item.value("folder", false);
        picked.push_back({fs::path(item["path"].get<std::string>()), folder ? Picked::folder : Picked::file});
    }
    return picked;
}

Result<> store_picked(const std::vector<PickedPath>& picked) {
    nlohmann::json list = nlohmann::json::array();
    for (const PickedPath& p : picked) list.push_back({{"path", p.path.string()}, {"folder", p.kind == Picked::folder}});
    return write_config_file(kPickedPathsFile, list.dump(2));
}

Result<fs::path> refused(std::string text) {
    return Result<fs::path>::failure(ErrorCode::invalid_argument, std::move(text));
}

}  // namespace

void remember_picked_path(std::string_view path, Picked kind) {
    const fs::path chosen(path);
    // Such a path is dropped without notice, since admitted_path would refuse it anyway.
    if (path.empty() || path.find('\0') != std::string_view::npos || !chosen.is_absolute()) return;
    std::lock_guard lock(picked_mutex);
    std::vector<PickedPath> picked = load_picked();
    const fs::path normal = chosen.lexically_normal();
    // Picking a path again moves it to the end with its latest kind, so the list stays ordered
    // from oldest to newest pick.
    std::erase_if(picked, [&](const PickedPath& p) { return p.path == normal; });
    picked.push_back({normal, kind});
    // Drops the oldest picks: with a limit of 3 and 4 entries, only the first goes.
    if (picked.size() > kMaxPickedPaths) picked.erase(picked.begin(), picked.end() - kMaxPickedPaths);
    if (auto stored = store_picked(picked); !stored.ok())
        program_log_line("app", "the chosen files and folders could not be kept: " + stored.error().text);
}

Result<fs::path> admitted_path(std::string_view text) {
    if (text.empty()) return refused("No file or folder was named.");
    if (text.find('\0') != std::string_view::npos) return refused("A file name may not hold a NUL character.");
    const fs::path path(text);
    if (!path.is_absolute())
        return refused(fmt::format("\"{}\" is not a full path: choose the file or folder in the dialog.", text));
    // Refused before resolving, which removes ".." as text: /d/link/../x would become /d/x, while
    // the system would go to the parent of the link's target.
    if (std::any_of(path.begin(), path.end(), [](const fs::path& step) { return step == ".."; }))
        return refused(fmt::format("\"{}\" steps up with \"..\": name the file or folder itself.", text));
    const fs::path wanted = resolved(path);
    std::vector<fs::path> folders;
    // A folder that cannot be determined is left out of the comparison and does not fail the
    // check.
    if (auto data = app_data_dir(); data.ok()) folders.push_back(resolved(data.value()));
    if (auto documents = shared_documents_dir(); documents.ok()) folders.push_back(resolved(documents.value()));
    std::vector<PickedPath> picked;
    {
        // Held only for the read, so that resolving the picks on disk does not block a dialog's
        // answer.
        std::lock_guard lock(picked_mutex);
        picked = load_picked();
    }
    for (const PickedPath& p : picked) {
        if (p.kind == Picked::folder) folders.push_back(resolved(p.path));
        else if (resolved(p.path) == wanted) return path.lexically_normal();
    }
    for (const fs::path& folder : folders)
        if (at_or_below(wanted, folder)) return path.lexically_normal();
    return refused(fmt::format(
        "\"{}\" lies outside the folders this program may use: its data folder, the {} folder in "
        "Documents, and the files and folders you chose in a dialog.",
        text, kSharedDocumentsFolderName));
}

// An absent or blank argument passes unchecked, as no folder was named. The answer carries no
// path, so the caller keeps its untrimmed text.
Result<> admitted_folder_argument(const std::optional<std::string>& dir) {
    if (!dir) return success();
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const std::string_view given(*dir);
    const std::size_t first = given.find_first_not_of(blanks);
    if (first == std::string_view::npos) return success();
    // For "  /a/b " the first and last non-blanks are at 2 and 5, so 4 characters are checked:
    // "/a/b".
    const auto admitted = admitted_path(given.substr(first, given.find_last_not_of(blanks) - first + 1));
    if (!admitted.ok()) return admitted.error();
    return success();
}

}  // namespace wyr
