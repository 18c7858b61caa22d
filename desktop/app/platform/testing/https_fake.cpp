/*
 * Runs a small HTTPS server on its own thread, so a test can script replies and inspect what its
 * client sent. The constructor binds, listens and starts the thread; accept_all then spawns one
 * serve coroutine per connection. serve parses a request, passes it to HttpsFake::answer, which
 * records it and picks a route, and sends the reply built by reply_bytes or, for the cut-off
 * fault, by raw_head. The test's thread and the server's thread meet in routes_ and requests_
 * under mutex_. SilentListener stands apart and needs no thread, since it never accepts.
 */
#include "https_fake.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace wyr::testing {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

RecordedRequest record_of(const http::request<http::string_body>& request) {
    RecordedRequest recorded;
    recorded.method = std::string(request.method_string());
    recorded.target = std::string(request.target());
    // A header sent twice keeps just its last value, since the map is assigned by name.
    for (const auto& field : request) recorded.headers[lower(std::string(field.name_string()))] = std::string(field.value());
    recorded.body = request.body();
    return recorded;
}

// The head of a reply written by hand, for the faults Beast will not produce.
std::string raw_head(const Reply& reply, std::size_t announced_length) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Fault\r\n";
    head += "Content-Type: " + reply.content_type + "\r\n";
    head += "Content-Length: " + std::to_string(announced_length) + "\r\n\r\n";
    return head;
}

using Answer = std::function<Reply(const RecordedRequest&)>;

// One connection: requests answered in turn until the client closes or a fault hangs up.
asio::awaitable<void> serve(tcp::socket socket, asio::ssl::context& tls, Answer answer) {
    TlsStream stream(std::move(socket), tls);
    try {
        co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
        // Kept across requests, because a read may already take in bytes of the next one.
        boost::beast::flat_buffer buffer;
        for (;;) {
            // Uploads of several MiB (a support ticket's picture) must reach the route.
            http::request_parser<http::string_body> parser;
            // Beast's default limit for a request body is 1 MiB, and async_read fails beyond the
            // limit, so it is raised before the read.
            parser.body_limit(64 * 1024 * 1024);
            // Throws end_of_stream when the client closes between requests, so the usual end of a
            // kept-alive connection goes through the catch below.
            co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
            const http::request<http::string_body> request = parser.release();
            // Runs the route on the one server thread: a route that blocks holds up the other
            // connections too.
            const Reply reply = answer(record_of(request));
            if (reply.delay_before_headers.count() > 0) {
                asio::steady_timer timer(stream.get_executor(), reply.delay_before_headers);
                co_await timer.async_wait(asio::use_awaitable);
            }
            // A body of 9 bytes is announced as 9 and cut to 4. The reply's own headers and its
            // chunked flag play no part here.
            if (reply.close_mid_body) {
                const std::string sent =
                    raw_head(reply, reply.body.size()) + reply.body.substr(0, reply.body.size() / 2);
                co_await asio::async_write(stream, asio::buffer(sent), asio::use_awaitable);
                // Closes the TCP socket without a TLS shutdown, so the client sees the stream
                // break off.
                stream.lowest_layer().close();
                co_return;
            }
            const std::string sent = reply_bytes(reply, request.version(), request.keep_alive());
            co_await asio::async_write(stream, asio::buffer(sent), asio::use_awaitable);
            if (!request.keep_alive()) break;
        }
        stream.lowest_layer().close();
    } catch (const std::exception&) {
        // The client went away or refused the certificate: both are what some tests want.
    }
}

asio::awaitable<void> accept_all(tcp::acceptor& acceptor, asio::ssl::context& tls, Answer answer) {
    for (;;) {
        tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
        asio::co_spawn(acceptor.get_executor(), serve(std::move(socket), tls, answer), asio::detached);
    }
}

}  // namespace

std::string reply_bytes(const Reply& reply, unsigned version, bool keep_alive) {
    http::response<http::string_body> response(static_cast<http::status>(reply.status), version);
    if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
    // set replaces, so an entry named Content-Type overrides content_type, and of two entries with
    // one name the last wins.
    for (const auto& [name, value] : reply.headers) response.set(name, value);
    response.body() = reply.body;
    if (reply.chunked) {
        response.chunked(true);
    } else {
        response.prepare_payload();
    }
    response.keep_alive(keep_alive);
    std::ostringstream bytes;
    bytes << response;
    return std::move(bytes).str();
}

// The io_context with its TLS context and listener; one thread runs every session.
struct HttpsFake::Server {
    asio::ssl::context tls{asio::ssl::context::tls_server};
    asio::io_context io;
    // Built on io, so it must stay declared after it and be destroyed first.
    tcp::acceptor acceptor{io};
};

HttpsFake::HttpsFake(const TlsIdentity& identity) : server_(std::make_unique<Server>()) {
    server_->tls.use_certificate_chain(asio::buffer(identity.certificate_pem));
    server_->tls.use_private_key(asio::buffer(identity.key_pem), asio::ssl::context::pem);
    tcp::acceptor& acceptor = server_->acceptor;
    const tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(loopback.protocol());
    acceptor.bind(loopback);
    acceptor.listen();
    port_ = acceptor.local_endpoint().port();

    // Queued before the thread starts: io.run() returns at once when there is no work.
    asio::co_spawn(server_->io,
                   accept_all(server_->acceptor, server_->tls,
                              [this](const RecordedRequest& request) { return answer(request); }),
                   asio::detached);
    thread_ = std::thread([this] { server_->io.run(); });
}

HttpsFake::~HttpsFake() {
    // stop() abandons the suspended sessions, and run() returns once the handler in progress ends.
    // The join must come before the members go, since answer uses mutex_ and routes_ from that
    // thread.
    server_->io.stop();
    thread_.join();
}

std::string HttpsFake::url(std::string_view target) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

void HttpsFake::route(std::string target, Route route) {
    const std::lock_guard lock(mutex_);
    routes_[std::move(target)] = std::move(route);
}

void HttpsFake::route(std::string target, Reply reply) {
    route(std::move(target), [reply](const RecordedRequest&) { return reply; });
}

// The lock covers only the record and the lookup. The route is copied and called after the
// release, so it may itself call route() or requests() without deadlock, and a test may replace it
// meanwhile.
Reply HttpsFake::answer(const RecordedRequest& request) {
    Route route;
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
        auto found = routes_.find(request.target);
        // For "/items?page=2" this looks up "/items"; without a '?' find gives npos and the same
        // lookup repeats.
        if (found == routes_.end()) found = routes_.find(request.target.substr(0, request.target.find('?')));
        if (found != routes_.end()) route = found->second;
    }
    arrived_.notify_all();
    return route ? route(request) : Reply::with_status(404);
}

std::vector<RecordedRequest> HttpsFake::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

bool HttpsFake::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Counts from the server's start, not from this call, and returns at once if enough are in. A
    // request counts before its reply is sent.
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Listening without accepting is enough: the kernel completes the TCP handshake for queued
// clients, which then wait for a TLS reply.
SilentListener::SilentListener() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 16) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("SilentListener: no socket");
    port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
    ::close(socket_);
}

}  // namespace wyr::testing
