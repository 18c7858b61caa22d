#include "applog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <fstream>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "files.hpp"
#include "wyr/redact.hpp"
#include "wyr/utf8.hpp"

namespace wyr {
namespace {

constexpr std::string_view kCurrentLogName = "decoder.log";

std::filesystem::path generation_path(const std::filesystem::path& dir, int generation) {
    return dir / fmt::format("decoder.{}.log", generation);
}

std::int64_t log_clock_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Lines of a log file, a carriage return before a line feed removed; none
// when it cannot be read or is not UTF-8.
void append_file_lines(const std::filesystem::path& file, std::vector<std::string>& lines) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !is_valid_utf8(text)) return;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) {
            end = text.size();
        } else if (end > begin && text[end - 1] == '\r') {
            --end;
        }
        lines.emplace_back(text, begin, end - begin);
        begin = next;
    }
}

}  // namespace

std::string program_log_text(std::string_view text) {
    std::string flat(text);
    for (char& c : flat) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    const auto secrets = known_secrets();
    // Redacted whole first: the cut may split a secret into pieces that no
    // rule recognises.
    const std::string redacted = redact_text(flat, *secrets);
    return redact_text(first_utf8_chars(redacted, kLogTextMaxChars), *secrets);
}

std::string log_time_stamp(std::int64_t unix_ms) {
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds{unix_ms}};
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                       clock.subseconds().count());
}

ProgramLogWriter::ProgramLogWriter(std::filesystem::path dir, std::string stem)
    : dir_(std::move(dir)), stem_(std::move(stem)) {}

ProgramLogWriter::ProgramLogWriter(ProgramLogWriter&& other) noexcept
    : dir_(std::move(other.dir_)),
      stem_(std::move(other.stem_)),
      fd_(std::exchange(other.fd_, -1)),
      written_(other.written_) {}

std::filesystem::path ProgramLogWriter::current_path() const {
    return dir_ / (stem_ + ".log");
}

std::filesystem::path ProgramLogWriter::generation_path(int generation) const {
    return dir_ / fmt::format("{}.{}.log", stem_, generation);
}

ProgramLogWriter::~ProgramLogWriter() {
    close();
}

void ProgramLogWriter::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void ProgramLogWriter::open() {
    const std::filesystem::path path = current_path();
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    written_ = ec ? 0 : size;
    // The log tells what the operator did and when: for the user's eyes only, also a file
    // left readable by an earlier version.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::fchmod(fd, 0600);
    close();
    fd_ = fd;
}

void ProgramLogWriter::rotate() {
    close();
    // Each step may fail (a file held open elsewhere); the next line retries.
    std::error_code ec;
    std::filesystem::remove(generation_path(2), ec);
    std::filesystem::rename(generation_path(1), generation_path(2), ec);
    std::filesystem::rename(current_path(), generation_path(1), ec);
    open();
}

void ProgramLogWriter::write_line(std::string_view line) {
    if (fd_ < 0) open();
    // Tested on what was written, so a file can pass the limit by one line and
    // an oversized file left by an earlier run rotates at the first line.
    if (written_ > kLogRotateBytes) rotate();
    if (fd_ < 0) return;
    std::string bytes;
    bytes.reserve(line.size() + 1);
    bytes.append(line);
    bytes.push_back('\n');
    if (write_all(fd_, bytes)) written_ += bytes.size();
}

ProgramLog::ProgramLog(Clock now_us) : now_us_(std::move(now_us)) {}

void ProgramLog::line(std::string_view tag, std::string_view text) noexcept {
    try {
        const std::int64_t unix_ms = std::max<std::int64_t>(now_us_(), 0) / 1000;
        std::string entry = fmt::format("{} [{}] {}", log_time_stamp(unix_ms), tag, program_log_text(text));
        writer_mutex_.run_locked([&] {
            if (writer_) {
                writer_->write_line(entry);
                return;
            }
            pending_mutex_.run_locked([&] {
                if (pending_.size() < kMaxPendingLogLines) pending_.push_back(std::move(entry));
            });
        });
    } catch (...) {
        // The log never fails its caller; the line is lost.
    }
}

void ProgramLog::install(const std::filesystem::path& app_data_dir) noexcept {
    try {
        const std::filesystem::path dir = app_data_dir / "logs";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        // The pending lines go first, under the writer lock, so that no line
        // logged meanwhile can slip in ahead of them or be left pending.
        writer_mutex_.run_locked([&] {
            ProgramLogWriter writer(dir);
            pending_mutex_.run_locked([&] {
                for (const std::string& pending_line : pending_) writer.write_line(pending_line);
                pending_.clear();
            });
            writer_.reset();
            writer_.emplace(std::move(writer));
        });
    } catch (...) {
        // Without a writer the lines keep collecting in memory.
    }
}

std::string ProgramLog::tail(std::size_t n) const noexcept {
    try {
        std::optional<std::filesystem::path> dir;
        // Only the folder is read under the lock; a rotation meanwhile may
        // make the tail miss or repeat lines near the seam.
        writer_mutex_.run_locked([&] {
            if (writer_) dir = writer_->dir();
        });
        if (!dir) return {};
        std::vector<std::string> lines;
        append_file_lines(generation_path(*dir, 2), lines);
        append_file_lines(generation_path(*dir, 1), lines);
        append_file_lines(*dir / kCurrentLogName, lines);
        const std::size_t first = lines.size() > n ? lines.size() - n : 0;
        std::string out;
        for (std::size_t i = first; i < lines.size(); ++i) {
            if (i > first) out.push_back('\n');
            out.append(lines[i]);
        }
        return out;
    } catch (...) {
        return {};
    }
}

ProgramLog& program_log() {
    // Never destroyed: threads may still log while the process exits.
    static auto* log = new ProgramLog(log_clock_us);
    return *log;
}

void program_log_line(std::string_view tag, std::string_view text) noexcept {
    program_log().line(tag, text);
}

void install_program_log(const std::filesystem::path& app_data_dir) noexcept {
    program_log().install(app_data_dir);
}

std::string read_program_log_tail(std::size_t n) noexcept {
    return program_log().tail(n);
}

std::string applog_tag(std::string_view src) {
    constexpr std::size_t kMaxTagChars = 12;
    std::string tag;
    for (char c : src) {
        if (tag.size() == kMaxTagChars) break;
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (alnum) tag.push_back(c);
    }
    return tag.empty() ? "ui" : tag;
}

void applog_write(std::string_view src, std::string_view msg) noexcept {
    try {
        program_log_line(applog_tag(src), msg);
    } catch (...) {
        // Only the tag's allocation can fail here; the line is lost.
    }
}

void log_panic(std::string_view where) noexcept {
    try {
        std::string what = "unknown failure";
        if (const std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {}
        }
        program_log_line("panic", fmt::format("{}: {}", where, what));
    } catch (...) {
        // Nothing is left to report to.
    }
}

}  // namespace wyr
