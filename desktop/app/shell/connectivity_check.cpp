/*
 * Measures whether and how fast a TCP connection can be made. The targets are tried one after
 * another, each on a non-blocking socket that is waited for with a time limit, and the first
 * success ends the check with the time elapsed.
 */
#include "connectivity_check.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace wyr {
namespace {

// Connects to the first address of host:port within `timeout`, and closes at once.
bool connects(const HostPort& target, std::chrono::milliseconds timeout) {
    // The address family stays unspecified, so the first result may be IPv4 or IPv6.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(target.host.c_str(), std::to_string(target.port).c_str(), &hints, &found) != 0 ||
        found == nullptr)
        return false;
    // This copies the entry only; ai_addr still points into the list, which must not be freed
    // before connect has used it.
    const addrinfo first = *found;
    const int fd = ::socket(first.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bool connected = false;
    if (fd >= 0) {
        if (::connect(fd, first.ai_addr, first.ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            int ready = 0;
            do ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
            while (ready < 0 && errno == EINTR);
            int error = 0;
            socklen_t length = sizeof error;
            // poll also reports a refused connection as ready, so SO_ERROR decides; a timeout
            // leaves ready at 0.
            connected = ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return connected;
}

}  // namespace

std::vector<HostPort> connectivity_targets() {
    std::vector<HostPort> targets;
    if (const auto maker = https_host_port(maker_web_url())) targets.push_back(*maker);
    targets.push_back(internet_check_address());
    return targets;
}

Result<std::uint64_t> net_check_blocking(const std::vector<HostPort>& targets,
                                         std::chrono::milliseconds connect_timeout) {
    // Taken once, before the loop: if the first target times out after 4000 ms and the second
    // connects in 30, the answer is about 4030.
    const auto start = std::chrono::steady_clock::now();
    for (const HostPort& target : targets) {
        if (!connects(target, connect_timeout)) continue;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
    return Result<std::uint64_t>::failure(ErrorCode::offline, std::string(kNoInternet));
}

}  // namespace wyr
