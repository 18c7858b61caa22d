/*
 * Exercises the TCP stream over real loopback sockets, with the test itself playing the peer
 * through raw accept, recv, send and close. A listener takes a port, connect_tcp dials it, and
 * accept hands over the other end, all on one thread, because the kernel completes the handshake
 * into the listen backlog before accept runs. The tests tell apart three endings: a read that
 * times out, a read ended by a close on either side, and a connect that is refused.
 */
#include "tcp_stream.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace wyr::transmit {
namespace {

using namespace std::chrono_literals;
using wire::StreamFailure;

// A listening socket on a free loopback port.
struct Listener {
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0 from the zero initialisation, so bind picks a free one; getsockname
        // then writes the chosen number back into this struct in network byte order.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 1);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    int accept() { return ::accept(fd, nullptr, nullptr); }
    int fd;
    std::uint16_t port;
};

// EXPECT_TRUE does not stop the test, so after a failed connect std::get throws and ends it there.
std::unique_ptr<TcpStream> connected(const Listener& listener) {
    auto made = connect_tcp("127.0.0.1", listener.port, 3s);
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<TcpStream>>(made));
    return std::move(std::get<std::unique_ptr<TcpStream>>(made));
}

TEST(TcpStream, CarriesBytesBothWaysAndTellsATimeOutFromAClose) {
    Listener listener;
    auto stream = connected(listener);
    int peer = listener.accept();

    ASSERT_FALSE(stream->write_all("f\n").has_value());
    // Zeroed and longer than the two bytes expected, so the text is terminated for EXPECT_STREQ.
    char got[8] = {};
    ASSERT_EQ(::recv(peer, got, sizeof got, 0), 2);
    EXPECT_STREQ(got, "f\n");

    // The peer has sent nothing yet, so the 20 ms run out. The next read on the same stream must
    // still deliver data: a timeout does not end the stream.
    EXPECT_EQ(std::get<StreamFailure>(stream->read_some(20ms)).kind, StreamFailure::Kind::timeout);
    ::send(peer, "14074000\n", 9, 0);
    EXPECT_EQ(std::get<std::string>(stream->read_some(1s)), "14074000\n");

    ::close(peer);
    EXPECT_EQ(std::get<StreamFailure>(stream->read_some(1s)).kind, StreamFailure::Kind::closed);
}

TEST(TcpStream, ShuttingDownWakesAReaderOnAnotherThread) {
    Listener listener;
    auto stream = connected(listener);
    int peer = listener.accept();
    std::thread reader([&] {
        EXPECT_EQ(std::get<StreamFailure>(stream->read_some(10s)).kind, StreamFailure::Kind::closed);
    });
    // Gives the reader time to block in read_some. The peer stays open until after the join, so
    // the shutdown is what ends the read, long before its 10 s are up.
    std::this_thread::sleep_for(50ms);
    stream->shut_down();
    reader.join();
    ::close(peer);
}

TEST(TcpStream, ARefusedConnectionSaysSoAtTheConnectStep) {
    std::uint16_t closed_port;
    {
        // The listener closes at the end of this block, which leaves a port number that nothing
        // listens on.
        Listener listener;
        closed_port = listener.port;
    }
    auto made = connect_tcp("127.0.0.1", closed_port, 3s);
    ASSERT_TRUE(std::holds_alternative<TcpConnectError>(made));
    const auto& error = std::get<TcpConnectError>(made);
    EXPECT_EQ(error.step, TcpConnectError::Step::connect);
    EXPECT_EQ(error.system_error, "Connection refused");
}

}  // namespace
}  // namespace wyr::transmit
