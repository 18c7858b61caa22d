#include "engine_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "voacap_error.hpp"
#include "wyr/utf8.hpp"

extern char** environ;

namespace wyr::propagation {
namespace {

using Clock = std::chrono::steady_clock;

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool open_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.fd = fds[0];
    write_end.fd = fds[1];
    return true;
}

void keep_tail(std::string& text) {
    if (text.size() > kMaxCapturedBytes) text.erase(0, text.size() - kMaxCapturedBytes);
}

// Appends what is readable now; false once the writing end is closed.
bool drain(int fd, std::string& into) {
    std::array<char, 4096> buffer;
    while (true) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(got));
            keep_tail(into);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && errno == EAGAIN;
    }
}

std::string exit_report(std::optional<int> code, const std::string& err) {
    std::string report = code ? fmt::format("exited with code Some({})", *code) : "exited with code None";
    if (!err.empty()) report += ": " + err;
    return report;
}

}  // namespace

EngineRun run_engine(const std::filesystem::path& program, const std::vector<std::string>& args,
                     EngineLimits limits) {
    EngineRun run{success(), {}, {}};
    Fd out_read, out_write, err_read, err_write;
    if (!open_pipe(out_read, out_write) || !open_pipe(err_read, err_write)) {
        run.status = voacap_error(VoacapErrorKind::engine_failed, std::strerror(errno));
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_write.fd, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a time-out also ends whatever the engine started.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    std::vector<char*> argv;
    const std::string program_text = program.string();
    argv.push_back(const_cast<char*>(program_text.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program_text.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        run.status = voacap_error(VoacapErrorKind::engine_failed,
                                  fmt::format("{}: {}", program_text, std::strerror(spawned)));
        return run;
    }
    out_write.reset();
    err_write.reset();
    ::fcntl(out_read.fd, F_SETFL, O_NONBLOCK);
    ::fcntl(err_read.fd, F_SETFL, O_NONBLOCK);
    // Readable once the engine has ended, while it is not yet reaped: its group id stays
    // taken until then, so killing the group cannot reach a stranger.
    Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    const auto deadline = Clock::now() + limits.total;
    bool out_open = true, err_open = true, exited = false;
    std::optional<Error> failure;
    while (!exited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            failure = voacap_timeout(limits.total);
            break;
        }
        const auto wait = std::min(left, limits.idle);
        pollfd fds[3] = {{out_open ? out_read.fd : -1, POLLIN, 0},
                         {err_open ? err_read.fd : -1, POLLIN, 0},
                         {ended.fd, POLLIN, 0}};
        const int ready = ::poll(fds, 3, static_cast<int>(wait.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            // A wait cut short by the deadline is the total limit's time-out, not the idle one.
            failure = voacap_timeout(wait < limits.idle ? limits.total : limits.idle);
            break;
        }
        if (ready < 0) {
            failure = voacap_error(VoacapErrorKind::engine_failed, std::strerror(errno));
            break;
        }
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            out_open = drain(out_read.fd, run.out);
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            err_open = drain(err_read.fd, run.err);
        if (ended.fd < 0) {
            // Without a process descriptor the closed pipes stand for the end.
            exited = !out_open && !err_open;
        } else if (fds[2].revents & POLLIN) {
            exited = true;
        }
    }
    if (exited) {
        // What the engine wrote before it ended is in the pipes already.
        if (out_open) drain(out_read.fd, run.out);
        if (err_open) drain(err_read.fd, run.err);
    }
    // The engine on a time-out, else whatever it left running behind it.
    ::kill(-pid, SIGKILL);
    int wait_status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(pid, &wait_status, 0)) < 0 && errno == EINTR) {}
    run.out = to_valid_utf8(run.out);
    run.err = to_valid_utf8(run.err);
    if (failure) {
        run.status = *failure;
    } else if (reaped != pid) {
        run.status = voacap_error(VoacapErrorKind::engine_failed, "its end could not be observed");
    } else if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) {
        run.status = success();
    } else {
        const std::optional<int> code =
            WIFEXITED(wait_status) ? std::optional<int>(WEXITSTATUS(wait_status)) : std::nullopt;
        run.status = voacap_error(VoacapErrorKind::engine_failed, exit_report(code, run.err));
    }
    return run;
}

}  // namespace wyr::propagation
