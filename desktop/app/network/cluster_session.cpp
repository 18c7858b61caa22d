/*
 * Carries one cluster session from the connect to its end, on the thread that calls it. After the
 * connect and the login, a loop checks the stop flag, sends an empty line if one is due and reads
 * once; what was read passes through the telnet filter and the line reader to the spot parser. The
 * short read limit keeps that loop turning while the node is silent. Results leave through the
 * ClusterShared object: status texts, spots, and a duplicate of the socket on which others can
 * post.
 */
#include "cluster_session.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <variant>
#include <vector>

#include "socket_timeout.hpp"
#include "wyr/utf8.hpp"
#include "wyr/wire/ascii_text.hpp"

namespace wyr {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kConnectTimeout{10'000};
// A silent node holds up the stop flag, the login deadline and the next prod by about this long,
// since the loops look at them between reads.
constexpr milliseconds kReadTimeout{400};
constexpr milliseconds kLoginWait{4000};
constexpr milliseconds kProdEvery{1200};
constexpr milliseconds kSendTimeout{5000};
constexpr int kProds = 4;
// The first is compared with a size in bytes, the second counts characters: text made of
// three-byte characters still takes 3000 bytes after the cut.
constexpr std::size_t kRecentCutAbove = 2000;
constexpr std::size_t kRecentKeptChars = 1000;

// Gives each session its own number, so that the shared state can tell two sessions of the same
// node apart.
std::atomic<std::uint64_t> next_session_id{1};

// Connects to one address within `timeout`; the socket, or the error number.
std::variant<int, int> connect_within(const addrinfo& address, milliseconds timeout) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
    // Both alternatives are int, so only the index tells them apart: 0 holds the socket, 1 the
    // error number.
    if (fd < 0) return std::variant<int, int>(std::in_place_index<1>, errno);
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int error = 0;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            // A share below 1 ms arrives here as 0, and poll would then return without waiting;
            // hence the minimum of 1.
            const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<long>(timeout.count(), 1)));
            // Being writable only says that the attempt has ended. SO_ERROR tells how: it leaves 0
            // in `error` for a connection that was made.
            socklen_t length = sizeof error;
            if (ready == 0) error = ETIMEDOUT;
            else if (ready < 0) error = errno;
            else ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        }
    }
    if (error != 0) {
        ::close(fd);
        return std::variant<int, int>(std::in_place_index<1>, error);
    }
    ::fcntl(fd, F_SETFL, flags);
    // The socket is blocking again by now. The time limits that run() sets depend on it: recv on a
    // non-blocking socket returns at once, and the read loops would spin.
    return std::variant<int, int>(std::in_place_index<0>, fd);
}

// A connected socket, or the status to show. Every address the name gives gets its share of
// the 10 s, so one that never answers does not shut out the others.
std::variant<int, std::string> connect_to(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr)
        return std::string("Could not find that host");
    std::vector<const addrinfo*> addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) addresses.push_back(a);
    const auto deadline = Clock::now() + kConnectTimeout;
    int last_error = ETIMEDOUT;
    std::optional<int> connected;
    for (std::size_t i = 0; i < addresses.size() && !connected; ++i) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds::zero()) break;
        // Divides the time left by the addresses still to try. With three addresses the first gets
        // 3333 ms; if it refuses at once, the second gets about 5000 ms.
        const auto outcome = connect_within(*addresses[i], left / static_cast<long>(addresses.size() - i));
        if (outcome.index() == 0) connected = std::get<0>(outcome);
        else last_error = std::get<1>(outcome);
    }
    ::freeaddrinfo(found);
    if (!connected) return "Could not connect: " + errno_text(last_error);
    return *connected;
}

// The last `count` characters of valid UTF-8 text.
std::string last_utf8_chars(const std::string& text, std::size_t count) {
    std::size_t at = text.size();
    std::size_t chars = 0;
    while (at > 0 && chars < count) {
        --at;
        // Bytes of the form 10xxxxxx continue a character, so only its first byte counts. For the
        // last character of "aé" the walk passes the second byte of "é", counts at the first and
        // returns "é" whole.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++chars;
    }
    return text.substr(at);
}

// Looks for the words anywhere in the collected text, so a prompt that arrived split over two
// reads is still found.
bool shows_login_prompt(const std::string& recent) {
    std::string lower = recent;
    // The prompts are ASCII words, and no other character lower-cases into one of their letters.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const char* prompt : {"login", "call", "enter your", "name:"}) {
        if (lower.find(prompt) != std::string::npos) return true;
    }
    return false;
}

enum class ReadOutcome { data, idle, closed, lost };

// Keeps its state without locks, because only the thread inside run() touches it; other threads
// reach the session through `shared` and `stop`. An object serves for one run.
class Session {
public:
    explicit Session(const ClusterSessionSetup& setup)
        : setup_(setup),
          id_(next_session_id.fetch_add(1)),
          key_(cluster_session_key(setup.host, setup.port)) {}

    void run() {
        status("connecting");
        auto connected = connect_to(setup_.host, setup_.port);
        if (connected.index() == 1) return status(std::get<1>(connected));
        socket_ = std::make_shared<TcpSocket>(std::get<0>(connected));
        set_socket_timeout(socket_->fd(), SO_RCVTIMEO, kReadTimeout);
        set_socket_timeout(socket_->fd(), SO_SNDTIMEO, kSendTimeout);
        // Taken after the connect, so a slow connect uses up none of the login wait and adds
        // nothing to the minutes reported at the end.
        connected_at_ = setup_.clocks.steady();
        if (log_in()) talk();
        // The lent socket is a duplicate and would keep the connection open after this session has
        // gone. If nothing was lent, or a newer session has lent its own, the number does not
        // match and nothing changes.
        setup_.shared->take_back_sender(key_, id_);
    }

private:
    void status(std::string text) { setup_.shared->set_status(key_, std::move(text)); }

    ReadOutcome read() {
        const ssize_t got = ::recv(socket_->fd(), buffer_, sizeof buffer_, 0);
        if (got > 0) {
            // A view into buffer_, good only until the next read overwrites it.
            received_ = std::string_view(buffer_, static_cast<std::size_t>(got));
            return ReadOutcome::data;
        }
        if (got == 0) return ReadOutcome::closed;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ReadOutcome::idle;
        // Saved at once, since later calls may change errno before ended_by() words the status.
        lost_error_ = errno;
        return ReadOutcome::lost;
    }

    // Filters the read, answers the node's telnet at once, and keeps the text until a spot came.
    std::string take_text() {
        wire::TelnetFiltered filtered = wire::telnet_filter(pending_, received_);
        if (!filtered.replies.empty()) (void)socket_->send_all(filtered.replies);
        // After a spot nobody needs this text: the login is over, and cluster_closed_text() then
        // reports minutes instead of the last line.
        if (!got_spot_) {
            recent_ += to_valid_utf8(filtered.text);
            if (recent_.size() > kRecentCutAbove) recent_ = last_utf8_chars(recent_, kRecentKeptChars);
        }
        return std::move(filtered.text);
    }

    bool ended_by(ReadOutcome outcome) {
        if (outcome == ReadOutcome::closed) {
            status(cluster_closed_text(recent_, got_spot_, setup_.clocks.steady() - connected_at_));
            return true;
        }
        if (outcome == ReadOutcome::lost) {
            status("Connection lost: " + errno_text(lost_error_));
            return true;
        }
        return false;
    }

    // Waits for the node's prompt (4 s at most), then gives our call; true once connected.
    bool log_in() {
        while (setup_.clocks.steady() - connected_at_ < kLoginWait && !setup_.stop->load()) {
            const ReadOutcome outcome = read();
            if (ended_by(outcome)) return false;
            // Quiet is no failure. If no prompt is recognised before the wait runs out, the call
            // is sent all the same.
            if (outcome != ReadOutcome::data) continue;
            (void)take_text();
            if (shows_login_prompt(recent_)) break;
        }
        if (!socket_->send_all(setup_.call + "\r\n").ok()) {
            status("Connection closed");
            return false;
        }
        // ClusterShared::sender_of() looks for a status that starts with this word, so rewording
        // it would stop the posting of spots.
        status("connected");
        // The duplicate has its own descriptor, so a poster that still holds it can never write to
        // a number that was closed here and reused. If no duplicate can be made, the session still
        // receives spots.
        const int copy = ::fcntl(socket_->fd(), F_DUPFD_CLOEXEC, 0);
        if (copy >= 0) setup_.shared->lend_sender(key_, id_, std::make_shared<TcpSocket>(copy));
        return true;
    }

    // Some nodes show their spots only after a few empty lines; four prods, then none.
    void prod() {
        const auto now = setup_.clocks.steady();
        // talk() starts the interval, so the first empty line goes out more than 1.2 s after the
        // login, and no sooner.
        if (prods_ >= kProds || now - last_prod_ <= kProdEvery) return;
        (void)socket_->send_all("\r\n");
        last_prod_ = now;
        ++prods_;
    }

    void talk() {
        last_prod_ = setup_.clocks.steady();
        for (;;) {
            // Checked before prod(), so that a stop seen here sends nothing more to the node.
            if (setup_.stop->load()) return status("disconnected");
            prod();
            const ReadOutcome outcome = read();
            if (ended_by(outcome)) return;
            if (outcome != ReadOutcome::data) continue;
            // Lines that are no spots are dropped here, but take_text() has already kept them in
            // recent_ while no spot has come.
            lines_.feed(take_text(), [this](std::string_view line) {
                auto spot = wire::parse_spot_line(to_valid_utf8(line), key_);
                if (!spot) return;
                setup_.shared->add_spot(std::move(*spot), setup_.clocks.system_ms());
                got_spot_ = true;
            });
        }
    }

    // Held by reference: the caller's setup must outlive the session.
    const ClusterSessionSetup& setup_;
    const std::uint64_t id_;
    const std::string key_;
    std::shared_ptr<TcpSocket> socket_;
    Clock::time_point connected_at_;
    Clock::time_point last_prod_;
    int prods_ = 0;
    int lost_error_ = 0;
    bool got_spot_ = false;
    std::string pending_;
    std::string recent_;
    wire::ClusterLineReader lines_;
    char buffer_[4096];
    std::string_view received_;
};

}  // namespace

void cluster_session_loop(const ClusterSessionSetup& setup) {
    Session(setup).run();
}

std::string cluster_closed_text(std::string_view recent_text, bool got_spot, Clock::duration connected_for) {
    if (got_spot) {
        // Rounds down: 119 s gives "1 min".
        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(connected_for).count();
        return "Connection closed by the cluster after " + std::to_string(minutes) + " min";
    }
    std::string_view last;
    while (!recent_text.empty()) {
        const std::size_t feed = recent_text.find('\n');
        const std::string_view piece = wire::trim_ascii(recent_text.substr(0, feed));
        // Blank pieces do not replace the last line with text: "login:\nBad call\n\n" ends with
        // "Bad call".
        if (!piece.empty()) last = piece;
        // Must come before the removal below: npos + 1 is 0, which would remove nothing and loop
        // for ever.
        if (feed == std::string_view::npos) break;
        recent_text.remove_prefix(feed + 1);
    }
    if (!last.empty()) return "Closed by the cluster: " + std::string(first_utf8_chars(last, 90));
    return "Connection closed by the cluster";
}

}  // namespace wyr
