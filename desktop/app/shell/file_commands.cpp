/*
 * Carries out the page's file commands: writing text or decoded Base64, reading a log file when
 * its time has changed, showing a file in its folder, and saving a configuration backup. Both
 * write commands find their target through data_file_target, which checks the name, picks the
 * folder and creates it before anything is written. Failures travel back as Result values, with
 * WYR_TRY leaving a function at the first one.
 */
#include "file_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "wyr/base64.hpp"
#include "corrected_clock.hpp"
#include "files.hpp"
#include "front_end_paths.hpp"
#include "report_export.hpp"
#include "sibling_log.hpp"
#include "text_case.hpp"
#include "wyr/utf8.hpp"

namespace wyr {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDefaultTextFolder = "contests";
constexpr std::string_view kDefaultBinaryFolder = "certificates";

// The last write in whole ms since 1970, rounded down; 0 for earlier times.
std::uint64_t write_time_ms(const struct stat& info) {
    // A negative time cast to unsigned would become a huge one.
    if (info.st_mtim.tv_sec < 0) return 0;
    // Example: 5 s and 1'999'999 ns give 5001 ms.
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

// The file a write command names: `name` in the trimmed `dir`, or in the data folder's
// `default_folder`, admitted by the path policy, its folder created.
Result<fs::path> data_file_target(std::string_view name, const std::optional<std::string>& dir,
                                  std::string_view default_folder) {
    // Checked before the name is joined to any folder, since a separator in it could lead out of
    // that folder.
    if (!is_plain_file_name(name))
        return Result<fs::path>::failure(ErrorCode::invalid_argument, std::string(kInvalidFileName));
    // A dir of white space only trims to nothing and so selects the default folder, like no dir at
    // all.
    const std::string_view given = dir ? log::trim_white_space(*dir) : std::string_view();
    fs::path folder;
    if (given.empty()) {
        WYR_TRY(const auto data, app_data_dir());
        folder = data / default_folder;
    } else {
        // A file chosen in a save dialog is admitted as that file, not as its whole folder.
        WYR_TRY(const auto file, admitted_path(fmt::format("{}/{}", given, name)));
        folder = file.parent_path();
    }
    std::error_code ec;
    // A folder that already exists is no error here.
    fs::create_directories(folder, ec);
    if (ec) return Result<fs::path>::failure(ErrorCode::io, ec.message());
    return folder / fs::path(name);
}

// Reads up to size bytes from the open descriptor; path serves only the error texts. The size is
// checked before the buffer is allocated, so an oversized file costs no memory.
Result<std::string> read_capped(const std::string& path, int fd, std::uint64_t size) {
    if (size > kMaxReadBytes)
        return Result<std::string>::failure(
            ErrorCode::invalid_argument,
            fmt::format("{} is larger than {} MB, more than this program reads.", path, kMaxReadBytes >> 20));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t have = 0;
    // A file that grows while it is read is cut at its size when it was opened.
    while (have < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Result<std::string>::failure(ErrorCode::io, path + ": " + errno_text(errno));
        // The file became shorter after its size was taken; the resize below then drops the unread
        // zero bytes.
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return bytes;
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
    // The length 4 is given explicitly because the list ends in a NUL, which a plain literal
    // conversion would leave out.
    return !name.empty() && !name.starts_with('.') &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

Result<fs::path> write_data_file(std::string_view name, std::string_view content,
                                 const std::optional<std::string>& dir, bool append) {
    WYR_TRY(const auto file, data_file_target(name, dir, kDefaultTextFolder));
    if (auto written = write_file(file, content, append); !written.ok()) return written.error();
    return file;
}

Result<fs::path> write_binary_data_file(std::string_view name, std::string_view base64,
                                        const std::optional<std::string>& dir) {
    // data_file_target checks the name again, but testing it here reports a bad name ahead of bad
    // Base64. Decoding comes before the target, so undecodable text creates no folder.
    if (!is_plain_file_name(name))
        return Result<fs::path>::failure(ErrorCode::invalid_argument, std::string(kInvalidFileName));
    WYR_TRY(const auto bytes, decode_base64(log::trim_white_space(base64)));
    WYR_TRY(const auto file, data_file_target(name, dir, kDefaultBinaryFolder));
    if (auto written = write_file(file, bytes, false); !written.ok()) return written.error();
    return file;
}

nlohmann::json to_json(const LogFileRead& read) {
    return {{"changed", read.changed}, {"mtime_ms", read.mtime_ms}, {"content", read.content}};
}

// The order matters: the path is admitted before it is opened, the type is checked before anything
// is read, and the time is compared before the costly part, so polling an unchanged file reads no
// content.
Result<LogFileRead> read_log_file(std::string_view path, std::optional<std::uint64_t> since_ms) {
    const std::string expanded = expand_env_vars(path);
    const auto failed = [&expanded](int error) {
        return Result<LogFileRead>::failure(ErrorCode::io, expanded + ": " + errno_text(error));
    };
    if (auto admitted = admitted_path(expanded); !admitted.ok()) return admitted.error();
    const bool database = log::is_sqlite_path(expanded);
    // Opened without waiting, so a FIFO with no writer cannot hold the shell's lane; only a
    // regular file is read.
    const int fd = ::open(expanded.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failed(errno);
    // Closes the descriptor on every return from here on, including those inside WYR_TRY.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks the open descriptor, not the path, so type, time and size belong to the file that
    // read_capped reads.
    if (::fstat(fd, &info) != 0) return failed(errno);
    if (!S_ISREG(info.st_mode))
        return Result<LogFileRead>::failure(ErrorCode::invalid_argument, expanded + " is not a regular file");
    LogFileRead read{true, write_time_ms(info), {}};
    // SQLite in write-ahead mode can commit to the "-wal" file while the main file keeps its time:
    // with 1000 for the main file and 2500 for the log, 2500 is reported. Without such a file the
    // main time stands.
    struct stat wal {};
    if (database && ::stat((expanded + "-wal").c_str(), &wal) == 0)
        read.mtime_ms = std::max(read.mtime_ms, write_time_ms(wal));
    // The page passes back the mtime_ms of an earlier answer; the same value means nothing new,
    // and the content stays empty.
    if (since_ms && *since_ms == read.mtime_ms) return LogFileRead{false, read.mtime_ms, {}};
    if (database) {
        WYR_TRY(auto adif, log::dashboard_log_to_adif(expanded));
        // The limit applies to the converted text, whose size is known only after the conversion.
        if (adif.size() > kMaxReadBytes)
            return Result<LogFileRead>::failure(
                ErrorCode::invalid_argument,
                fmt::format("{} holds more than {} MB of contacts, more than this program reads.", expanded,
                            kMaxReadBytes >> 20));
        read.content = std::move(adif);
        return read;
    }
    WYR_TRY(auto bytes, read_capped(expanded, fd, static_cast<std::uint64_t>(info.st_size)));
    // Valid text is moved without a copy; only invalid bytes go through the replacement, which can
    // make the content longer than the file.
    read.content = is_valid_utf8(bytes) ? std::move(bytes) : to_valid_utf8(bytes);
    return read;
}

Result<> reveal_file(std::string_view path, FileManager& files) {
    WYR_TRY(const auto file, admitted_path(path));
    std::error_code ec;
    // With the error code, a missing or unreadable path gives false instead of throwing.
    if (!fs::is_regular_file(file, ec)) return Result<>::failure(ErrorCode::not_found, std::string(kNoSuchFile));
    return files.show_file(file);
}

Result<fs::path> save_config_backup(std::string_view body) {
    WYR_TRY(const auto folder, shared_documents_dir());
    // The name is stamped to the second, so a second backup within the same second replaces the
    // first.
    const fs::path file = folder / fmt::format("decoder_config_{}.json", utc_file_stamp(corrected_now_ms()));
    if (auto written = write_file_atomically(file, body); !written.ok()) return written.error();
    return file;
}

}  // namespace wyr
