/*
 * Runs a helper program with its three standard streams on pipes. run_child starts it, writes the
 * whole input, then polls both outputs together until both are closed or the time is up, and
 * finally collects the exit status. Reading the two side by side matters: a child blocked on a
 * full error pipe would otherwise never finish its output.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace wyr {
namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int fds[2];
        // Close-on-exec keeps the parent's pipe ends out of the child; the copies dup2 makes on 0,
        // 1 and 2 do not carry the flag. A child holding the write end of its own input would
        // never see that input end.
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    static void close(int& fd) {
        if (fd >= 0) ::close(fd);
        // Marks the end as closed, so the destructor does not close a number the system may have
        // given to another file since.
        fd = -1;
    }
    ~Pipe() {
        close(read);
        close(write);
    }
};

// Drains what is readable into `into`; false once the other end is closed.
bool drain(int fd, std::string& into) {
    std::array<char, 4096> buffer;
    // One read per call, after poll has reported the pipe: a second could block once it is empty.
    // Whatever exceeds 4096 bytes is left for the next round.
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got > 0) {
        into.append(buffer.data(), static_cast<std::size_t>(got));
        return true;
    }
    return got < 0 && (errno == EINTR || errno == EAGAIN);
}

// The input is small (one alert's text): it fits the pipe, so writing cannot block. A child that
// ended early makes the write fail with SIGPIPE, which is held back on this thread and taken
// off again, so that it does not end the program.
void write_input(int fd, const std::string& input) {
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    std::size_t written = 0;
    bool broke = false;
    while (written < input.size()) {
        const ssize_t n = ::write(fd, input.data() + written, input.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            broke = errno == EPIPE;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (broke) {
        const timespec none{0, 0};
        // A zero timeout takes the pending SIGPIPE without waiting. It must go before the old mask
        // returns, or it would be delivered at that moment.
        while (sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

Result<ChildOutcome> run_child(const std::vector<std::string>& argv, const std::string& input,
                               std::chrono::milliseconds limit) {
    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open())
        return Result<ChildOutcome>::failure(ErrorCode::io, std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number and does not report it through errno.
    if (spawned != 0) return Result<ChildOutcome>::failure(ErrorCode::io, std::strerror(spawned));
    // The parent gives up the child's ends. While it held a write end itself, reading the outputs
    // would never reach their end.
    Pipe::close(in.read);
    Pipe::close(out.write);
    Pipe::close(err.write);

    write_input(in.write, input);
    // This is what tells the child that its input is complete.
    Pipe::close(in.write);

    ChildOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Whole milliseconds are counted, so 0.6 ms left is already too late. A negative value
        // must not reach poll, which would take it as no limit.
        if (left.count() <= 0) {
            outcome.timed_out = true;
            break;
        }
        // poll ignores an entry with descriptor -1, so a closed output does not wake the loop over
        // and over.
        pollfd fds[2] = {{out_open ? out.read : -1, POLLIN, 0}, {err_open ? err.read : -1, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        // A hang-up can come with data still in the pipe, so drain goes on until a read returns 0.
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP))) out_open = drain(out.read, outcome.out);
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP))) err_open = drain(err.read, outcome.err);
    }
    if (outcome.timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    // Collects the child in either case, so that no zombie remains.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (!outcome.timed_out && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    return outcome;
}

}  // namespace wyr
