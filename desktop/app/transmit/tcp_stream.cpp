/*
 * Provides a TCP connection as a byte stream whose waits are bounded. connect_tcp resolves the
 * host, connects a non-blocking socket within the time limit and hands the descriptor to a
 * TcpStream, which owns it until destruction. Because the socket stays non-blocking, sending and
 * receiving first poll for readiness and go back to polling when the call finds nothing to do.
 * Failures keep a closed connection apart from a time-out and from other errors.
 */
#include "tcp_stream.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wyr::transmit {

namespace {

using wire::StreamFailure;

std::string system_text(int error) {
    return std::strerror(error);
}

// Waits for the descriptor to become ready; false on time-out, with errno set on failure.
bool wait_ready(int fd, short events, std::chrono::milliseconds timeout, short& revents) {
    pollfd entry{fd, events, 0};
    int ready;
    do {
        // A signal interrupts poll with EINTR, which says nothing about the socket, so the wait is
        // taken up again.
        ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    revents = entry.revents;
    return ready > 0;
}

}  // namespace

// Takes over `fd`, which must be a connected socket that nobody else closes.
TcpStream::TcpStream(int fd, std::chrono::milliseconds write_timeout)
    : fd_(fd), write_timeout_(write_timeout) {}

TcpStream::~TcpStream() {
    ::close(fd_);
}

// Ends both directions but keeps the descriptor, so a thread waiting in poll wakes up and finds
// the stream closed. Closing it here instead could let the number be reused while that thread
// still works with it.
void TcpStream::shut_down() {
    ::shutdown(fd_, SHUT_RDWR);
}

// Returns nothing once every byte has been handed to the system, which does not mean that the peer
// has read them. The time-out runs anew for each wait.
std::optional<StreamFailure> TcpStream::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        short revents = 0;
        if (!wait_ready(fd_, POLLOUT, write_timeout_, revents)) {
            return StreamFailure{StreamFailure::Kind::timeout, "timed out sending"};
        }
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE would by
        // default end the whole process.
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            // EPIPE and ECONNRESET both mean that the peer or shut_down ended the connection.
            auto kind = errno == EPIPE || errno == ECONNRESET ? StreamFailure::Kind::closed
                                                              : StreamFailure::Kind::error;
            return StreamFailure{kind, system_text(errno)};
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return std::nullopt;
}

// Hands back what one recv yields, 1 to 4096 bytes. TCP keeps no message borders, so a reply may
// be split or joined with the next.
std::variant<std::string, StreamFailure> TcpStream::read_some(std::chrono::milliseconds timeout) {
    for (;;) {
        short revents = 0;
        if (!wait_ready(fd_, POLLIN, timeout, revents)) {
            return StreamFailure{StreamFailure::Kind::timeout, "timed out waiting for a reply"};
        }
        char chunk[4096];
        ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got > 0) return std::string(chunk, static_cast<std::size_t>(got));
        // Zero bytes mark the orderly end of the stream, after everything sent before it has been
        // read.
        if (got == 0) return StreamFailure{StreamFailure::Kind::closed, "the connection was closed"};
        if (errno == EINTR || errno == EAGAIN) continue;
        auto kind = errno == ECONNRESET ? StreamFailure::Kind::closed : StreamFailure::Kind::error;
        return StreamFailure{kind, system_text(errno)};
    }
}

std::variant<std::unique_ptr<TcpStream>, TcpConnectError> connect_tcp(
    const std::string& host, std::uint16_t port, std::chrono::milliseconds connect_timeout,
    std::chrono::milliseconds write_timeout) {
    addrinfo hints{};
    // Accepts IPv4 and IPv6 addresses alike.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // getaddrinfo returns codes of its own, which gai_strerror translates; strerror would give
    // unrelated texts.
    if (int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); status != 0) {
        return TcpConnectError{TcpConnectError::Step::resolve, ::gai_strerror(status)};
    }
    if (found == nullptr) return TcpConnectError{TcpConnectError::Step::no_address, {}};
    // Frees the address list on every return below, and must live until connect has used `found`.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

    // SOCK_NONBLOCK makes connect return at once, so the wait below can apply `connect_timeout` in
    // place of the system's longer limit. SOCK_CLOEXEC keeps the socket out of programs started
    // later.
    int fd =
        ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
    if (fd < 0) return TcpConnectError{TcpConnectError::Step::connect, system_text(errno)};
    // Closes the socket, which has no owner until the TcpStream is made. Callers build the text
    // first, so the close cannot change the errno it comes from.
    auto fail = [fd](std::string text) {
        ::close(fd);
        return TcpConnectError{TcpConnectError::Step::connect, std::move(text)};
    };
    if (::connect(fd, found->ai_addr, found->ai_addrlen) < 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect; any other error is final.
        if (errno != EINPROGRESS) return fail(system_text(errno));
        short revents = 0;
        if (!wait_ready(fd, POLLOUT, connect_timeout, revents)) return fail("timed out");
        // A socket also becomes writable when the attempt has failed, so the outcome must be
        // fetched from SO_ERROR: 0 for connected, or a code such as ECONNREFUSED.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) return fail(system_text(error));
    }
    // Without it a short command waits for the delayed acknowledgement of the one before.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return std::make_unique<TcpStream>(fd, write_timeout);
}

}  // namespace wyr::transmit
