#include "file_commands.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "files.hpp"
#include "sibling_log.hpp"
#include "text_case.hpp"
#include "wyr/tickets.hpp"

namespace wyr {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDefaultTextFolder = "contests";

std::string errno_text(int error) {
    return std::generic_category().message(error);
}

// The last write in whole ms since 1970, rounded down; 0 for earlier times.
std::uint64_t write_time_ms(const struct stat& info) {
    if (info.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

Result<fs::path> default_text_folder() {
    auto data = app_data_dir();
    if (!data.ok()) return data;
    return data.value() / kDefaultTextFolder;
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && !name.starts_with('.') && name.find_first_of("/\\:") == std::string_view::npos;
}

Result<fs::path> write_data_file(std::string_view name, std::string_view content,
                                 const std::optional<std::string>& dir, bool append) {
    if (!is_plain_file_name(name))
        return Result<fs::path>::failure(ErrorCode::invalid_argument, std::string(kInvalidFileName));
    auto folder = given_or_default_folder(dir ? log::trim_white_space(*dir) : std::string_view(),
                                          default_text_folder);
    if (!folder.ok()) return folder;
    const fs::path file = folder.value() / fs::path(name);
    if (auto written = write_file(file, content, append); !written.ok()) return written.error();
    return file;
}

nlohmann::json to_json(const LogFileRead& read) {
    return {{"changed", read.changed}, {"mtime_ms", read.mtime_ms}, {"content", read.content}};
}

Result<LogFileRead> read_log_file(std::string_view path, std::optional<std::uint64_t> since_ms) {
    const std::string expanded = expand_env_vars(path);
    const auto failed = [&expanded](int error) {
        return Result<LogFileRead>::failure(ErrorCode::io, expanded + ": " + errno_text(error));
    };
    const bool database = log::is_sqlite_path(expanded);
    struct stat info {};
    if (::stat(expanded.c_str(), &info) != 0) return failed(errno);
    LogFileRead read{true, write_time_ms(info), {}};
    struct stat wal {};
    if (database && ::stat((expanded + "-wal").c_str(), &wal) == 0)
        read.mtime_ms = std::max(read.mtime_ms, write_time_ms(wal));
    if (since_ms && *since_ms == read.mtime_ms) return LogFileRead{false, read.mtime_ms, {}};
    if (database) {
        WYR_TRY(auto adif, log::dashboard_log_to_adif(expanded));
        read.content = std::move(adif);
        return read;
    }
    std::optional<std::string> bytes = read_file_bytes(expanded);
    if (!bytes) return failed(errno);
    read.content = is_valid_utf8(*bytes) ? std::move(*bytes) : to_valid_utf8(*bytes);
    return read;
}

}  // namespace wyr
