#pragma once
// The page's own file access: text files written into a folder it chose or a default one, and
// another program's log file read again only when it has changed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wyr/result.hpp"

namespace wyr {

inline constexpr std::string_view kInvalidFileName = "invalid file name";

// Not empty, not beginning with ".", and holding none of "/", "\" and ":", so that it names a
// file in the folder it is written to and nothing else.
bool is_plain_file_name(std::string_view name);

// Command write_text_file: the content written into the file of that name in dir (trimmed of
// white space; none or blank means the "contests" folder of the data folder), the folder
// created with its parents. The content replaces the file's, or with append is added at its
// end; the file is created when missing. Nothing is added to the text. Answers the file's path.
// Failures: kInvalidFileName, or the system's description of the folder or the write.
Result<std::filesystem::path> write_data_file(std::string_view name, std::string_view content,
                                              const std::optional<std::string>& dir, bool append);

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

// Command read_log_file: the file at path with its environment variables expanded, read only
// when since_ms is none or differs from its time (equality, not order: a time that went
// backwards is a change). Failures: "{expanded path}: {system's description}", or the SQLite
// log's conversion text.
Result<LogFileRead> read_log_file(std::string_view path, std::optional<std::uint64_t> since_ms);

}  // namespace wyr
