#pragma once
// The page's own file access: text and binary files written into a folder it chose or a default
// one, another program's log file read again only when it has changed, a file shown in its
// folder, and the configuration backup. Every path the page names passes admitted_path first.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "file_manager.hpp"
#include "wyr/result.hpp"

namespace wyr {

inline constexpr std::string_view kInvalidFileName = "invalid file name";
inline constexpr std::string_view kNoSuchFile = "that file is not there";

// The most read_log_file reads: an answer must fit the page's connection with room to spare.
inline constexpr std::uint64_t kMaxReadBytes = 16 * 1024 * 1024;

// Not empty, not beginning with "." (so neither "." nor ".."), and holding none of "/", "\",
// ":" and NUL, so that it names a file in the folder it is written to and nothing else.
bool is_plain_file_name(std::string_view name);

// Command write_text_file: the content written into the file of that name in dir (trimmed of
// white space; none or blank means the "contests" folder of the data folder), the folder
// created with its parents. The content replaces the file's, or with append is added at its
// end; the file is created when missing. Nothing is added to the text. Answers the file's path.
// Failures: kInvalidFileName, the path policy's sentence, or the system's description.
Result<std::filesystem::path> write_data_file(std::string_view name, std::string_view content,
                                              const std::optional<std::string>& dir, bool append);

// Command write_binary_file: the Base64 text (trimmed) decoded and written like
// write_data_file, replacing the file, by default into the "certificates" folder. Failures as
// write_data_file's, and decode_base64's.
Result<std::filesystem::path> write_binary_data_file(std::string_view name, std::string_view base64,
                                                     const std::optional<std::string>& dir);

struct LogFileRead {
    bool changed = false;
    // The file's last write in ms since 1970 (0 for earlier times); for a SQLite log the later
    // of that and its "-wal" file's, so changes still in the write-ahead log count.
    std::uint64_t mtime_ms = 0;
    // Empty when not changed; a SQLite log of the sibling program's kind comes as ADIF text,
    // any other file as its bytes with invalid UTF-8 replaced by U+FFFD.
    std::string content;
};

// {"changed", "mtime_ms", "content"}.
nlohmann::json to_json(const LogFileRead& read);

// Command read_log_file: the regular file at path with its environment variables expanded,
// read only when since_ms is none or differs from its time (equality, not order: a time that
// went backwards is a change). A FIFO, device or folder is refused without being opened, so no
// reader waits for a writer. Failures: the path policy's sentence, "{expanded path}: {system's
// description}", "{expanded path} is not a regular file", one larger than kMaxReadBytes, or
// the SQLite log's conversion text.
Result<LogFileRead> read_log_file(std::string_view path, std::optional<std::uint64_t> since_ms);

// Command reveal_file: the file shown selected in its folder. Failures: the path policy's
// sentence, kNoSuchFile (missing, or a folder), or why the file manager could not start.
Result<> reveal_file(std::string_view path, FileManager& files);

// Command config_save: the body as "decoder_config_{YYMMDD_HHMMSS}.json" in the shared
// documents folder, replacing a file of that name. Answers its path.
Result<std::filesystem::path> save_config_backup(std::string_view body);

}  // namespace wyr
