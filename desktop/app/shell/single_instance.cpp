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
#include <nlohmann/json.hpp>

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
constexpr timeval kReadTimeout{1, 0};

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

// Sends the hand-over to the running instance.
void hand_over(const std::string& socket_path, const std::vector<std::string>& arguments) {
    const sockaddr_un address = socket_address(socket_path);
    std::error_code ec;
    const std::string message =
        nlohmann::json{{"arguments", arguments}, {"folder", std::filesystem::current_path(ec).string()}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (int attempt = 0; attempt < kConnectTries; ++attempt) {
        const int fd = unix_socket();
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            std::size_t sent = 0;
            while (sent < message.size()) {
                const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(fd);
            if (sent == message.size()) return;
            throw InstanceGuard::Busy("the running instance did not take the hand-over");
        }
        ::close(fd);
        std::this_thread::sleep_for(kConnectPause);
    }
    throw InstanceGuard::Busy("another instance holds the lock but does not answer on " + socket_path);
}

void read_handover(int fd, const InstanceGuard::Handover& on_second_instance) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kReadTimeout, sizeof kReadTimeout);
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0 || text.size() + static_cast<std::size_t>(n) > kHandoverLimit) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    const auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    std::vector<std::string> arguments;
    std::string folder;
    if (message.is_object()) {
        for (const auto& argument : message.value("arguments", nlohmann::json::array()))
            if (argument.is_string()) arguments.push_back(argument.get<std::string>());
        if (message.contains("folder") && message["folder"].is_string())
            folder = message["folder"].get<std::string>();
    }
    on_second_instance(std::move(arguments), std::move(folder));
}

}  // namespace

std::filesystem::path instance_folder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0')
        return runtime;
    const std::filesystem::path folder = fmt::format("/tmp/wyr-decoder-{}", ::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw system_failure("cannot create " + folder.string());
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) throw system_failure("cannot inspect " + folder.string());
    // Someone else's folder (or a link to one) could receive our hand-overs or hold our lock.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
        throw std::runtime_error(folder.string() + " is not a private folder of this user");
    return folder;
}

std::unique_ptr<InstanceGuard> InstanceGuard::acquire(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& arguments) {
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
        hand_over(socket_path, arguments);
        return nullptr;
    }
    // The lock is ours, so a socket file left there belongs to an instance that was killed.
    ::unlink(socket_path.c_str());
    const sockaddr_un address = socket_address(socket_path);
    const int listen_fd = unix_socket();
    if (::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd, 16) != 0) {
        const auto failure = system_failure("cannot listen on " + socket_path);
        ::close(listen_fd);
        ::close(lock_fd);
        throw failure;
    }
    return std::unique_ptr<InstanceGuard>(new InstanceGuard(lock_fd, listen_fd));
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
                               read_handover(connection, on_second_instance);
                           } catch (...) {
                               log_panic("second-launch hand-over");
                           }
                           ::close(connection);
                       }
                   });
}

}  // namespace wyr
