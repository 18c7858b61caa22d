#pragma once
// The program log: one redacted, time-stamped, tagged line per event in
// "logs/decoder.log" of the application data folder, rotated at 1 MiB into
// "decoder.1.log" and "decoder.2.log". It never fails towards its callers:
// whatever goes wrong costs at most the line being written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wyr {

inline constexpr std::size_t kLogTextMaxChars = 600;
inline constexpr std::uint64_t kLogRotateBytes = 1048576;
inline constexpr std::size_t kMaxPendingLogLines = 500;

// A mutex that remembers when a holder left by an exception: the state it
// guards may then be half-changed, so later users skip their work.
class BreakableMutex {
public:
    // Runs f under the lock and answers true; answers false without running
    // it once the lock is broken. An exception of f breaks the lock and
    // propagates.
    template <class F>
    bool run_locked(F&& f) {
        std::lock_guard lock(mutex_);
        if (broken_) return false;
        try {
            f();
        } catch (...) {
            broken_ = true;
            throw;
        }
        return true;
    }

private:
    std::mutex mutex_;
    bool broken_ = false;  // guarded by mutex_
};

// The log text of an entry: invalid UTF-8 replaced by U+FFFD, carriage
// returns and line feeds turned into spaces, redacted, cut to its first
// kLogTextMaxChars characters and redacted again (the cut may split a
// secret that the first pass removed whole, or leave a new match).
std::string program_log_text(std::string_view text);

// "YYYY-MM-DD HH:MM:SS.mmmZ" of milliseconds since 1970 in UTC.
std::string log_time_stamp(std::int64_t unix_ms);

// The open "<stem>.log" of one log folder, rotated at kLogRotateBytes into "<stem>.1.log" and
// "<stem>.2.log" (the program log's stem is "decoder").
class ProgramLogWriter {
public:
    explicit ProgramLogWriter(std::filesystem::path dir, std::string stem = "decoder");
    ProgramLogWriter(ProgramLogWriter&& other) noexcept;
    ProgramLogWriter& operator=(ProgramLogWriter&&) = delete;
    ~ProgramLogWriter();

    // (Re)opens "<stem>.log" for appending; written() becomes its length.
    void open();
    // Writes the finished line and a line feed, rotating first when the file
    // has passed kLogRotateBytes. A line that cannot be written is dropped.
    void write_line(std::string_view line);

    const std::filesystem::path& dir() const { return dir_; }
    std::uint64_t written() const { return written_; }

private:
    void close();
    void rotate();
    std::filesystem::path current_path() const;
    std::filesystem::path generation_path(int generation) const;

    std::filesystem::path dir_;
    std::string stem_;
    int fd_ = -1;
    std::uint64_t written_ = 0;
};

// One program log: the writer once installed, the lines logged before that.
// The process has one (program_log()); tests make their own.
class ProgramLog {
public:
    // Microseconds since 1970 of the time that stamps the lines.
    using Clock = std::function<std::int64_t()>;
    explicit ProgramLog(Clock now_us);

    // Appends one entry "<stamp> [<tag>] <program_log_text(text)>". Before
    // install, up to kMaxPendingLogLines entries wait in memory; later ones are
    // dropped. Callable from any thread.
    void line(std::string_view tag, std::string_view text) noexcept;

    // Creates "logs" in the data folder, writes the pending lines and installs
    // the writer. Without the folder nothing is installed.
    void install(const std::filesystem::path& app_data_dir) noexcept;

    // The last n lines of "decoder.2.log", "decoder.1.log" and "decoder.log",
    // oldest first, joined by "\n" without a final line feed; empty before
    // install. Files that cannot be read or are not UTF-8 are left out.
    std::string tail(std::size_t n) const noexcept;

private:
    Clock now_us_;
    // Lock order: writer_mutex_ before pending_mutex_.
    mutable BreakableMutex writer_mutex_;
    std::optional<ProgramLogWriter> writer_;  // guarded by writer_mutex_
    BreakableMutex pending_mutex_;
    std::vector<std::string> pending_;  // guarded by pending_mutex_
};

// The process's program log, alive until the process ends.
ProgramLog& program_log();

void program_log_line(std::string_view tag, std::string_view text) noexcept;
void install_program_log(const std::filesystem::path& app_data_dir) noexcept;
std::string read_program_log_tail(std::size_t n) noexcept;

// The tag of a front-end line: the first 12 ASCII letters and digits of src,
// or "ui" when it has none.
std::string applog_tag(std::string_view src);

// Command applog_write: logs msg under applog_tag(src). Answers null.
void applog_write(std::string_view src, std::string_view msg) noexcept;

// Logs the exception being handled under the tag "panic" as
// "<where>: <what>". Call it inside a catch block of a thread body,
// callback or handler; outside one it logs "<where>: unknown failure".
void log_panic(std::string_view where) noexcept;

}  // namespace wyr
