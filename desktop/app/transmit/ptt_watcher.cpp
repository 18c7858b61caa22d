/*
 * Keeps a second process ready to unkey the radio when the program dies. start_ptt_watcher forks
 * it and keeps one end of a socket pair; the ptt_watcher_ functions write configuration, key and
 * release lines into that end. The child reads the other end and feeds the bytes to a PttWatch,
 * which remembers the latest state. A crash notice or the end of the stream makes the child call
 * unkey_until_confirmed with that state. The configuration has to arrive before a keyed state can
 * lead to any action.
 */
#include "ptt_watcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include "args.hpp"
#include "rig_json.hpp"
#include "rig_kinds.hpp"

namespace wyr::transmit {

namespace {

using Clock = std::chrono::steady_clock;

// How long the watcher tries to unkey a radio that it cannot reach or that stays keyed.
constexpr std::chrono::seconds kUnkeyLimit{30};

// The program's end of the socket; -1 without a watcher.
std::atomic<int> watcher_fd{-1};
// Keeps the lines of two threads apart; the crash notice, one short write, does without.
std::mutex send_mutex;

// A stream socket may take only part of the bytes, so the rest is sent in further rounds.
// MSG_NOSIGNAL turns a vanished watcher into an error return instead of a SIGPIPE that could end
// the program.
void send_all(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;  // the watcher is gone: nothing to tell
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void send_line(std::string_view line) {
    const int fd = watcher_fd.load();
    if (fd < 0) return;
    std::lock_guard lock(send_mutex);
    send_all(fd, line);
}

// Marks the radio unkeyed whether or not that was confirmed, so the end of the stream after a
// crash notice does not start a second round of up to 30 seconds.
void unkey_and_say(PttWatch& watch) {
    const Cat::BackendFactory build = [](const CatConfig& config, const std::filesystem::path& bridge_dir) {
        return build_rig_backend(config, bridge_dir);
    };
    const bool confirmed = unkey_until_confirmed(watch.config(), watch.bridge_dir(), build, kUnkeyLimit);
    watch.unkeyed();
    std::fputs(confirmed ? "wyr-decoder: the program ended with the radio keyed; its watcher released PTT\n"
                         : "wyr-decoder: the program ended with the radio keyed, and its watcher could not "
                           "release PTT\n",
               stderr);
}

[[noreturn]] void watch_until_the_program_ends(int fd) {
    PttWatch watch;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // End of file means that no process holds the program's end any more, however the program
        // ended. After a normal release must_unkey is false and the watcher leaves quietly.
        if (got <= 0) {
            if (watch.must_unkey()) unkey_and_say(watch);
            _exit(0);
        }
        if (watch.take(std::string_view(buffer, static_cast<std::size_t>(got)))) unkey_and_say(watch);
    }
}

// The watcher's side of the fork: out of the program's process group and its terminal's
// signals (it ends when the program does), holding none of the program's files.
[[noreturn]] void become_watcher(int fd) {
    ::setsid();
    ::prctl(PR_SET_NAME, "wyr-ptt-watch");
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) ::signal(sig, SIG_IGN);
    // Standard error stays as it was, for the closing message. The steps below put the socket on
    // descriptor 3 and close everything from 4 up, including the inherited copy of the program's
    // end; with that copy open, the read would never see end of file.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(fd, 3);
    ::close_range(4, ~0U, 0);
    watch_until_the_program_ends(3);
}

}  // namespace

bool start_ptt_watcher() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    // Empties the stdio buffers, so the child does not start with a copy of output not yet
    // written.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    // The child never returns from this call, so it does not run on into the rest of the program.
    if (pid == 0) become_watcher(ends[1]);
    ::close(ends[1]);
    watcher_fd.store(ends[0]);
    return true;
}

void ptt_watcher_connected(const CatConfig& config, const std::filesystem::path& bridge_dir) {
    send_line(PttWatch::connected_line(config, bridge_dir));
}

void ptt_watcher_keyed(bool keyed) {
    send_line(keyed ? PttWatch::kKeyedLine : PttWatch::kReleasedLine);
}

// Skips the mutex, because the crashed thread may be the one holding it and would then wait
// forever.
void ptt_watcher_crash_notice() noexcept {
    const int fd = watcher_fd.load();
    if (fd >= 0) send_all(fd, std::string_view(&PttWatch::kCrashNotice, 1));
}

std::string PttWatch::connected_line(const CatConfig& config, const std::filesystem::path& bridge_dir) {
    // The JSON is dumped without indentation and escapes line breaks inside strings, so the
    // newline at the end is the only one.
    return "C " + Json{{"cfg", cat_config_json(config)}, {"bridge", bridge_dir.string()}}.dump() + "\n";
}

// Judges a crash notice by the lines completed before it. With a configuration known, "K",
// newline, notice gives true, and a later "R" line in the same bytes does not undo that. A notice
// between "K" and its newline gives false, yet the line still completes, and the end of the stream
// then leads to the unkeying.
bool PttWatch::take(std::string_view bytes) {
    bool unkey_now = false;
    for (const char c : bytes) {
        if (c == kCrashNotice) {
            unkey_now = unkey_now || must_unkey();
        } else if (c == '\n') {
            take_line(pending_);
            pending_.clear();
        } else {
            pending_ += c;
        }
    }
    return unkey_now;
}

void PttWatch::take_line(std::string_view line) {
    if (line == "K") {
        keyed_ = true;
    } else if (line == "R") {
        keyed_ = false;
    } else if (line.starts_with("C ")) {
        try {
            const Json message = Json::parse(line.substr(2));
            config_ = read_cat_config(Args("ptt watcher", message), "cfg");
            bridge_dir_ = message.at("bridge").get<std::string>();
        } catch (const std::exception&) {
            // Not a line the program wrote; the earlier configuration stands.
        }
    }
}

bool unkey_until_confirmed(const CatConfig& config, const std::filesystem::path& bridge_dir,
                           const Cat::BackendFactory& build, std::chrono::milliseconds limit,
                           std::chrono::milliseconds pause) {
    const Clock::time_point until = Clock::now() + limit;
    for (;;) {
        // Each try makes a fresh connection, which closes at the end of this block, before the
        // pause. An accepted unkey command is not enough; the radio's own status must also say
        // that it is not transmitting.
        if (auto rig = build(config, bridge_dir); rig.ok()) {
            RigBackend& radio = *rig.value();
            if (radio.set_ptt(false).ok()) {
                const auto status = radio.read_status();
                if (status.ok() && !status.value().tx) return true;
            }
        }
        // Checked after a try, so at least one is made even with a limit of zero, and a slow try
        // can run past the limit.
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace wyr::transmit
