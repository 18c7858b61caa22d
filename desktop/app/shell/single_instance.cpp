#include "single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "applog.hpp"
#include "files.hpp"
#include "process_guards.hpp"

namespace wyr {
namespace {

// A running instance may be between taking the lock and listening: a later launch tries
// this long to reach it.
constexpr auto kConnectTries = 25;
constexpr auto kConnectPause = std::chrono::milliseconds(20);
constexpr std::size_t kHandoverLimit = 64 * 1024;
constexpr auto kReadWait = std::chrono::milliseconds(1000);

std::runtime_error system_failure(const std::string& what) {
    return std::runtime_error(fmt::format("{}: {}", what, std::strerror(errno)));
}

std::string name_in(const std::filesystem::path& folder, std::string_view suffix) {
    return (folder / (std::string(kAppIdentifier) + std::string(suffix))).string();
}

sockaddr_un socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("the instance socket's path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

int unix_socket() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw system_failure("cannot create the instance socket");
    return fd;
}

// Whether the other end of a connected socket runs as this user.
bool peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// What the peer sends until it ends its side, at most kHandoverLimit bytes, waiting at most
// `wait` for each part.
std::string receive_all(int fd, std::chrono::milliseconds wait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const timeval limit{static_cast<time_t>(seconds.count()),
                        static_cast<suseconds_t>((wait - seconds).count() * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() + static_cast<std::size_t>(n) > kHandoverLimit) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

// Sends the hand-over to the running instance; answers the address it gives back.
std::string hand_over(const std::string& socket_path, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds reply_wait) {
    const sockaddr_un address = socket_address(socket_path);
    std::error_code ec;
    const std::string message =
        write_handover_message({arguments, std::filesystem::current_path(ec).string()});
    for (int attempt = 0; attempt < kConnectTries; ++attempt) {
        const int fd = unix_socket();
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            // The end of the message is the end of this side.
            const bool sent = send_all(fd, message) && ::shutdown(fd, SHUT_WR) == 0;
            std::string reply;
            if (sent && peer_is_this_user(fd)) reply = read_handover_reply(receive_all(fd, reply_wait));
            ::close(fd);
            if (sent) return reply;
            throw InstanceGuard::Busy("the running instance did not take the hand-over");
        }
        ::close(fd);
        std::this_thread::sleep_for(kConnectPause);
    }
    throw InstanceGuard::Busy("another instance holds the lock but does not answer on " + socket_path);
}

void answer_handover(int fd, const InstanceGuard::Handover& on_second_instance) {
    // Only a launch of this user may learn the page's token.
    if (!peer_is_this_user(fd)) return;
    const std::string text = receive_all(fd, kReadWait);
    const std::string address = on_second_instance(read_handover_message(text).value_or(HandoverMessage{}));
    (void)send_all(fd, write_handover_reply(address));
}

// Whether folder is a folder (not a link) of this user's that no one else may use.
bool is_private_folder(const std::filesystem::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 0077) == 0;
}

}  // namespace

std::filesystem::path instance_folder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime != '\0' && is_private_folder(runtime))
        return runtime;
    const std::filesystem::path folder = fmt::format("/tmp/wyr-decoder-{}", ::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw system_failure("cannot create " + folder.string());
    // Someone else's folder (or a link to one) could receive our hand-overs or hold our lock.
    if (!is_private_folder(folder))
        throw std::runtime_error(folder.string() + " is not a private folder of this user");
    return folder;
}

InstanceGuard::Acquired InstanceGuard::acquire(const std::filesystem::path& folder,
                                               const std::vector<std::string>& arguments,
                                               std::chrono::milliseconds reply_wait) {
    const std::string lock_path = name_in(folder, ".lock");
    const std::string socket_path = name_in(folder, ".sock");
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) throw system_failure("cannot open " + lock_path);
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock_fd);
        if (error != EWOULDBLOCK) {
            errno = error;
            throw system_failure("cannot lock " + lock_path);
        }
        return {nullptr, hand_over(socket_path, arguments, reply_wait)};
    }
    // The lock is ours, so a socket file left there belongs to an instance that was killed.
    ::unlink(socket_path.c_str());
    const sockaddr_un address = socket_address(socket_path);
    const int listen_fd = unix_socket();
    // Private before it listens, so no one else can ever connect to it.
    if (::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listen_fd, 16) != 0) {
        const auto failure = system_failure("cannot listen on " + socket_path);
        ::close(listen_fd);
        ::close(lock_fd);
        throw failure;
    }
    return {std::unique_ptr<InstanceGuard>(new InstanceGuard(lock_fd, listen_fd)), {}};
}

InstanceGuard::~InstanceGuard() {
    ::close(listen_fd_);
    ::close(lock_fd_);
}

void InstanceGuard::serve(Handover on_second_instance) {
    spawn_detached("second-launch listener",
                   [fd = listen_fd_, on_second_instance = std::move(on_second_instance)] {
                       for (;;) {
                           const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                           if (connection < 0) {
                               if (errno == EINTR || errno == ECONNABORTED) continue;
                               return;
                           }
                           try {
                               answer_handover(connection, on_second_instance);
                           } catch (...) {
                               log_panic("second-launch hand-over");
                           }
                           ::close(connection);
                       }
                   });
}

}  // namespace wyr
