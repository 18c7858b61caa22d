/*
 * Holds the state where session threads and commands meet, and the socket wrapper they send with.
 * Sessions write statuses, spots and lent sockets; commands poll the spots by sequence number and
 * fetch a node's socket to post on. Each ClusterShared method takes the mutex for its whole body,
 * and sending happens outside it, on a shared pointer.
 */
#include "cluster_shared.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wyr {

ClusterClocks real_cluster_clocks() {
    return {
        [] { return std::chrono::steady_clock::now(); },
        [] {
            const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
            // A clock set before 1970 gives a negative count, which would turn into a huge
            // unsigned number.
            return ms < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(ms);
        },
    };
}

TcpSocket::~TcpSocket() {
    ::close(fd_);
}

Result<> TcpSocket::send_all(std::string_view bytes) const {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed raises SIGPIPE, which
        // by default ends the process; with it, send returns an error.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return Result<>::failure(ErrorCode::io, std::strerror(errno));
        if (sent == 0) return Result<>::failure(ErrorCode::io, "the connection took no bytes");
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return success();
}

std::string cluster_session_key(std::string_view host, std::uint16_t port) {
    return std::string(host) + ":" + std::to_string(port);
}

void ClusterShared::set_status(const std::string& key, std::string text) {
    std::lock_guard lock(mutex_);
    status_[key] = std::move(text);
}

void ClusterShared::remove_status(const std::string& key) {
    std::lock_guard lock(mutex_);
    status_.erase(key);
}

void ClusterShared::add_spot(wire::ClusterSpot spot, std::uint64_t now_ms) {
    std::lock_guard lock(mutex_);
    // The first spot gets 1, so poll(0) returns all that are kept. Numbering under the lock keeps
    // the deque in ascending order.
    spot.seq = ++last_seq_;
    spot.got_ms = now_ms;
    spots_.push_back(std::move(spot));
    while (spots_.size() > kSpotsKept) spots_.pop_front();
}

Json ClusterShared::poll(std::uint64_t after) const {
    std::lock_guard lock(mutex_);
    Json spots = Json::array();
    for (const wire::ClusterSpot& s : spots_) {
        if (s.seq <= after) continue;
        spots.push_back({{"seq", s.seq},
                         {"spotter", s.spotter},
                         {"freq_khz", s.freq_khz},
                         {"dx_call", s.dx_call},
                         {"comment", s.comment},
                         {"time_utc", s.time_utc},
                         {"source", s.source},
                         {"got_ms", s.got_ms}});
    }
    return {{"spots", std::move(spots)}, {"status", Json(status_)}};
}

void ClusterShared::lend_sender(const std::string& key, std::uint64_t session, std::shared_ptr<TcpSocket> socket) {
    std::lock_guard lock(mutex_);
    senders_[key] = {session, std::move(socket)};
}

void ClusterShared::take_back_sender(const std::string& key, std::uint64_t session) {
    std::lock_guard lock(mutex_);
    const auto found = senders_.find(key);
    // If session 8 has replaced the socket of session 7, the late call of session 7 finds 8 here
    // and leaves it alone.
    if (found != senders_.end() && found->second.session == session) senders_.erase(found);
}

std::shared_ptr<TcpSocket> ClusterShared::sender_of(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto status = status_.find(key);
    // "connecting" does not pass this test, as it differs from "connected" at the eighth letter.
    if (status == status_.end() || !status->second.starts_with("connected")) return nullptr;
    const auto sender = senders_.find(key);
    return sender == senders_.end() ? nullptr : sender->second.socket;
}

}  // namespace wyr
