/*
 * Runs a small TCP server on its own thread and plays back the answers that a test's script
 * chooses. The constructor binds, listens and starts the thread; serve() then loops over
 * accepting, reading and sending. A request goes from recv through the framer and the script into
 * a queue, and its answer leaves once the delay is over. The request log is under the mutex
 * because the test reads it while the server runs. The script runs on the server thread, so state
 * it shares with the test needs protection of its own.
 */
#pragma once
// A loopback TCP server whose answers the test writes down: a rig daemon that errs, stays
// silent, answers late, resets the connection or sends bytes that are not UTF-8.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.hpp"

namespace wyr::transmit::testing {

class ScriptedPeer {
public:
    struct Answer {
        std::string bytes;  // empty: say nothing
        std::chrono::milliseconds delay{0};
        // Applied when the delay is over, even with empty bytes: empty with close hangs up without
        // a word.
        enum class Then { stay, close, reset } then = Then::stay;
    };
    // Takes one whole request off the front of what a connection received, or nullopt while it
    // is incomplete.
    using Framer = std::function<std::optional<std::string>(std::string& received)>;
    // The answer to one request on the connection numbered from 0.
    using Script = std::function<Answer(int connection, const std::string& request)>;

    // The default framer drops the newline: "a\nb" yields "a" and leaves "b" for the next read. An
    // empty line still counts as a request.
    static std::optional<std::string> line(std::string& received) {
        const auto end = received.find('\n');
        if (end == std::string::npos) return std::nullopt;
        std::string request = received.substr(0, end);
        received.erase(0, end + 1);
        return request;
    }

    ScriptedPeer(Script script, Framer framer = line)
        : script_(std::move(script)), framer_(std::move(framer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        // Port 0 let the kernel choose a free port, so the number is read back here.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        // Join first: the thread still uses these descriptors until it has seen stop_.
        thread_.join();
        for (auto& client : clients_) {
            if (client.fd >= 0) ::close(client.fd);
        }
        ::close(listener_);
    }

    std::uint16_t port() const { return port_; }
    // The requests each connection made, in order.
    std::vector<std::vector<std::string>> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd;
        int number;
        std::string received;
    };
    struct Pending {
        Clock::time_point due;
        int fd;
        Answer answer;
    };

    void serve() {
        while (!stop_) {
            // Closed clients are removed only here, before fds is built, so that fds[i] matches
            // clients_[i - 1] for the whole pass. A client accepted below goes on the end and is
            // first read in the next pass.
            std::erase_if(clients_, [](const Client& client) { return client.fd < 0; });
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const auto& client : clients_) fds.push_back({client.fd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), 5);
            if (fds[0].revents & POLLIN) accept_client();
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_client(clients_[i - 1]);
            }
            send_due();
        }
    }

    void accept_client() {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        // The log never shrinks, so the number stays a valid index after the connection has
        // closed.
        clients_.push_back({fd, static_cast<int>(requests_.size()), {}});
        requests_.emplace_back();
    }

    void read_client(Client& client) {
        if (client.fd < 0) return;
        char chunk[4096];
        ssize_t got = ::recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got <= 0) {
            if (got == 0) close_client(client.fd);
            return;
        }
        client.received.append(chunk, static_cast<std::size_t>(got));
        // One recv may hold several requests or part of one. The framer must remove what it
        // returns, or this loop would not end.
        while (auto request = framer_(client.received)) {
            {
                std::lock_guard lock(mutex_);
                requests_[client.number].push_back(*request);
            }
            // Called without the mutex, so a script may itself call requests().
            Answer answer = script_(client.number, *request);
            pending_.push_back({Clock::now() + answer.delay, client.fd, std::move(answer)});
        }
    }

    void send_due() {
        const auto now = Clock::now();
        std::vector<int> closing;
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            const Answer& answer = it->answer;
            if (!answer.bytes.empty()) ::send(it->fd, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL);
            if (answer.then == Answer::Then::reset) {
                // A linger time of zero makes the later close send a reset instead of an orderly
                // end.
                linger abort{1, 0};
                ::setsockopt(it->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            }
            // Copied out because the erase destroys the entry that answer refers to.
            const int fd = it->fd;
            const bool closes = answer.then != Answer::Then::stay;
            it = pending_.erase(it);
            if (closes) closing.push_back(fd);
        }
        // Closing waits until the loop is done, since close_client erases from pending_ and would
        // invalidate the iterator.
        for (int fd : closing) close_client(fd);
    }

    void close_client(int fd) {
        for (auto& client : clients_) {
            if (client.fd == fd) {
                ::close(fd);
                client.fd = -1;
            }
        }
        // Drops answers not yet due, so that a new connection given the same descriptor number
        // cannot receive them.
        std::erase_if(pending_, [fd](const Pending& pending) { return pending.fd == fd; });
    }

    Script script_;
    Framer framer_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<Client> clients_;  // the server thread's own
    std::vector<Pending> pending_;
    mutable std::mutex mutex_;  // guards requests_
    std::vector<std::vector<std::string>> requests_;
    std::thread thread_;
};

}  // namespace wyr::transmit::testing
