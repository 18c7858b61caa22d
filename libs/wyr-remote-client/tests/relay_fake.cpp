/*
 * Runs a scripted TLS server on one background thread, where coroutines accept connections and
 * serve them side by side. A connection goes through the TLS handshake and one HTTP request, then
 * either gets an account reply and ends, or becomes a WebSocket that reads a hello, gives the
 * scripted answer and enters the relay loop. The test's thread never touches a socket in use: its
 * sends are posted to the server's io_context and land in the queue of the newest connection.
 * Scripts, routes and records are shared under one mutex, and a condition variable wakes the
 * waiting calls when a record grows.
 */
#include "relay_fake.hpp"

#include <cctype>
#include <map>
#include <string_view>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <nlohmann/json.hpp>

#include "wyr/remote/wire.hpp"

namespace wyr::remote::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
// Asio's TLS stream itself, on a plain socket: Beast's wrappers (one gathering a write's buffers
// into one record, one adding time-outs) would each compile the TLS operations again, and the
// fake needs neither.
using Tls = asio::ssl::stream<tcp::socket>;
using Stream = websocket::stream<Tls>;
using HttpRequest = http::request<http::string_body>;

// One queued action for the relay loop; data matters for text and binary and stays empty for the
// other two.
struct Outgoing {
    enum Kind { text, binary, ping, close } kind;
    std::string data;
};

}  // namespace

struct RelayFake::Server {
    // Must stay ahead of the acceptor, which is constructed from it.
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    // Guards everything below: the server's thread and the test's thread share them.
    mutable std::mutex mutex;
    // Signalled after a change to the records or the connection count; mutable, like the mutex,
    // because the const wait functions use it.
    mutable std::condition_variable changed;
    RelayScript script;
    std::vector<std::string> received;
    std::vector<std::string> to_phone;
    std::size_t connections = 0;
    std::map<std::string, wyr::testing::Route> routes;
    std::vector<wyr::testing::RecordedRequest> account_requests;
    // The connection that is up (server thread only), and its device id.
    std::deque<Outgoing>* outbox = nullptr;
    asio::steady_timer* wake = nullptr;
    // Taken from the latest hello that parsed. The server's thread is its sole writer and writes
    // under the mutex because send_kind reads it from the test's thread; on the server's own
    // thread it is read without the lock.
    std::string device_id;

    // The member pointer picks which list grows. The lock is released before the notification, so
    // a woken waiter does not run straight into a held mutex.
    void record(std::vector<std::string> Server::*list, std::string text) {
        {
            const std::lock_guard lock(mutex);
            (this->*list).push_back(std::move(text));
        }
        changed.notify_all();
    }

    // Hands the action to the server's thread, since outbox and wake may be touched nowhere else.
    // Without a connection past its hello the action is dropped, not kept for the next one.
    // Cancelling the timer ends the relay loop's wait; if the loop is busy writing instead, the
    // cancel does nothing and the loop finds the action on its next turn.
    void post(Outgoing out) {
        asio::post(io, [this, out = std::move(out)] {
            if (!outbox) return;
            outbox->push_back(out);
            wake->cancel();
        });
    }

    // Every message the fake writes goes through here, so that the WebSocket's write over TLS
    // is compiled for one buffer type, not once per kind of string.
    static awaitable<void> write(Stream& ws, std::string_view text, beast::error_code& ec) {
        co_await ws.async_write(asio::buffer(text), asio::redirect_error(use_awaitable, ec));
    }

    awaitable<void> accept_all() {
        for (;;) {
            beast::error_code ec;
            tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
            if (ec) co_return;
            // Serving in a coroutine of its own lets the next connection be accepted while this
            // one is delayed or silent.
            asio::co_spawn(io, serve(std::move(socket)), asio::detached);
        }
    }

    std::string welcome(const RelayScript& s) const {
        nlohmann::json info = {{"peer_online", s.peer_online}};
        // Without a controller in the script the key is left out altogether, not sent as null.
        if (s.controller) info["controller_app_device_id"] = *s.controller;
        const std::string text = info.dump();
        return encode_envelope(EnvelopeKind::welcome, device_id, 0, {},
                               {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }

    awaitable<void> serve(tcp::socket socket) {
        RelayScript s;
        {
            const std::lock_guard lock(mutex);
            // The connection works from its own copy, so a later set_script affects connections
            // accepted after it and not this one. The block also ends the lock before the first
            // co_await, which would otherwise hold the mutex while suspended.
            s = script;
            ++connections;
        }
        changed.notify_all();
        beast::error_code ec;
        // The TCP connection is already up and counted here, so the client sees its handshake go
        // unanswered for this long.
        if (s.accept_delay.count() > 0) {
            asio::steady_timer delay(io, s.accept_delay);
            co_await delay.async_wait(asio::redirect_error(use_awaitable, ec));
        }
        Stream ws(std::move(socket), tls);
        co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server, asio::redirect_error(use_awaitable, ec));
        if (ec) co_return;
        beast::flat_buffer head;
        HttpRequest request;
        // The request is read here, not by the WebSocket stream, so that one port can serve both
        // upgrades and plain account requests.
        co_await http::async_read(ws.next_layer(), head, request, asio::redirect_error(use_awaitable, ec));
        if (ec) co_return;
        if (!websocket::is_upgrade(request)) {
            co_await answer_account(ws.next_layer(), request);
            co_return;
        }
        co_await ws.async_accept(request, asio::redirect_error(use_awaitable, ec));
        if (ec) co_return;
        beast::flat_buffer buffer;
        co_await ws.async_read(buffer, asio::redirect_error(use_awaitable, ec));
        if (ec) co_return;
        const std::string hello = beast::buffers_to_string(buffer.data());
        // Recorded before parsing, so a malformed first message also shows up in received().
        record(&Server::received, hello);
        const auto envelope = parse_envelope(hello);
        std::string token;
        if (envelope.ok()) {
            // With exceptions turned off, bad JSON gives a discarded value, for which is_object()
            // is false. That test must come first, because value() throws on anything but an
            // object. The token stays empty when the field is missing or is no string.
            const auto payload = nlohmann::json::parse(envelope.value().payload, nullptr, false);
            if (payload.is_object() && payload.value("account_token", nlohmann::json()).is_string()) {
                token = payload["account_token"];
            }
            const std::lock_guard lock(mutex);
            device_id = envelope.value().device_id;
        }
        ws.text(true);
        // What the test sends from now on waits for the answer to the hello, and follows it.
        std::deque<Outgoing> queue;
        asio::steady_timer waker(io);
        // From here on sends reach this connection, replacing an older one that is still up.
        // Nothing suspends between recording the hello and this point, so a send posted by a test
        // that waited for the hello runs after it and is queued.
        outbox = &queue;
        wake = &waker;
        // Clears the server's pointers on whichever way the coroutine ends, since they point into
        // its frame. Being declared after the queue and the timer, it is destroyed before them.
        struct Detach {
            Server* server;
            std::deque<Outgoing>* queue;
            ~Detach() {
                if (server->outbox != queue) return;  // a newer connection took over
                server->outbox = nullptr;
                server->wake = nullptr;
            }
        } detach{this, &queue};
        switch (s.answer) {
            case HelloAnswer::silence: {
                // Keeps the connection open without a word; sends are queued meanwhile but not
                // written.
                asio::steady_timer forever(io, std::chrono::hours(1));
                co_await forever.async_wait(asio::redirect_error(use_awaitable, ec));
                co_return;
            }
            // Closes the TCP socket beneath TLS, so the client gets no WebSocket close frame.
            case HelloAnswer::hang_up: beast::get_lowest_layer(ws).close(); co_return;
            case HelloAnswer::binary:
                ws.binary(true);
                co_await write(ws, "\x01\x02", ec);
                // The mode sticks to the stream, so it is set back to text. This answer, like the
                // ping, the garbage and the scripted text, leaves the connection up and goes on to
                // the relay loop.
                ws.text(true);
                break;
            case HelloAnswer::websocket_ping:
                co_await ws.async_ping({}, asio::redirect_error(use_awaitable, ec));
                break;
            case HelloAnswer::garbage:
                co_await write(ws, "not an envelope", ec);
                break;
            case HelloAnswer::scripted:
                co_await write(ws, s.scripted_reply, ec);
                break;
            case HelloAnswer::welcome: {
                // The token is checked for this answer alone; the other scripted answers ignore
                // it. A mismatch gets an error envelope first and then a proper close with the
                // policy code.
                if (token != s.token) {
                    const std::string why = "invalid account token";
                    const std::string refusal = encode_envelope(
                        EnvelopeKind::error, device_id, 0, {},
                        {reinterpret_cast<const std::uint8_t*>(why.data()), why.size()});
                    co_await write(ws, refusal, ec);
                    co_await ws.async_close(websocket::close_code::policy_error, asio::redirect_error(use_awaitable, ec));
                    co_return;
                }
                co_await write(ws, welcome(s), ec);
                break;
            }
        }
        if (ec) co_return;
        co_await relay(ws, queue, waker);
    }

    awaitable<void> answer_account(Tls& stream, const HttpRequest& request) {
        wyr::testing::RecordedRequest recorded{std::string(request.method_string()), std::string(request.target()), {},
                                               request.body()};
        for (const auto& field : request) {
            std::string name(field.name_string());
            // Names are stored in lower case so that a test can look them up whatever case the
            // client used. If a header is repeated, the last value stays.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            recorded.headers[name] = std::string(field.value());
        }
        wyr::testing::Route route;
        {
            const std::lock_guard lock(mutex);
            // The full target wins over the bare path: "/a?b=1" is looked up as it is and then as
            // "/a". Without a '?' the second lookup repeats the first.
            auto found = routes.find(recorded.target);
            if (found == routes.end()) found = routes.find(recorded.target.substr(0, recorded.target.find('?')));
            // The route is copied out so that it runs below without the lock; a handler that calls
            // back into the fake would otherwise block on the mutex.
            if (found != routes.end()) route = found->second;
            // Recorded before the reply is made or delayed, so wait_account_requests can return
            // while the client is still waiting.
            account_requests.push_back(recorded);
        }
        changed.notify_all();
        const wyr::testing::Reply reply =
            route ? route(recorded) : wyr::testing::Reply{.status = 404, .content_type = "text/html", .body = "<h1>Not Found</h1>"};
        beast::error_code ec;
        if (reply.delay_before_headers.count() > 0) {
            asio::steady_timer stall(io, reply.delay_before_headers);
            co_await stall.async_wait(asio::redirect_error(use_awaitable, ec));
        }
        const std::string bytes = wyr::testing::reply_bytes(reply, 11, false);
        co_await asio::async_write(stream, asio::buffer(bytes), asio::redirect_error(use_awaitable, ec));
        // One request per connection: it is closed once the reply has been written.
        beast::get_lowest_layer(stream).close();
    }

    // Linked: what the decoder writes is recorded (data routed to the phone), and the test's
    // messages are written in order.
    awaitable<void> relay(Stream& ws, std::deque<Outgoing>& queue, asio::steady_timer& waker) {
        // Shared with the reader by reference, like the stream and the timer, so this coroutine
        // must outlive the reader. A plain bool is enough because one thread runs both.
        bool reading = true;
        asio::co_spawn(
            io,
            [&]() -> awaitable<void> {
                for (;;) {
                    beast::flat_buffer buffer;
                    beast::error_code ec;
                    co_await ws.async_read(buffer, asio::redirect_error(use_awaitable, ec));
                    if (ec) break;
                    std::string text = beast::buffers_to_string(buffer.data());
                    const auto envelope = parse_envelope(text);
                    // The copy for the phone is recorded first, so a test woken by the count in
                    // received() finds it in to_phone() already. The text can be moved from in the
                    // second call only.
                    if (envelope.ok() && envelope.value().kind == EnvelopeKind::data) record(&Server::to_phone, text);
                    record(&Server::received, std::move(text));
                }
                // Cleared before the cancel, so that the loop below sees it when it wakes.
                reading = false;
                waker.cancel();
            },
            asio::detached);
        while (reading) {
            if (queue.empty()) {
                beast::error_code ec;
                // With no real expiry, the wait ends through a cancel: from post, from from_phone
                // or from the reader. The loop then checks both the flag and the queue again.
                waker.expires_at(asio::steady_timer::time_point::max());
                co_await waker.async_wait(asio::redirect_error(use_awaitable, ec));
                continue;
            }
            // Taken off the queue before the write suspends; new actions may join behind it
            // meanwhile. Waiting for a write before starting the next keeps the order and meets
            // Beast's rule of one write at a time.
            Outgoing out = std::move(queue.front());
            queue.pop_front();
            beast::error_code ec;
            switch (out.kind) {
                case Outgoing::text:
                    ws.text(true);
                    co_await write(ws, out.data, ec);
                    break;
                case Outgoing::binary:
                    ws.binary(true);
                    co_await write(ws, out.data, ec);
                    break;
                case Outgoing::ping: co_await ws.async_ping({}, asio::redirect_error(use_awaitable, ec)); break;
                // Closing the socket makes the pending read fail, and the reader then ends this
                // loop.
                case Outgoing::close: beast::get_lowest_layer(ws).close(); break;
            }
        }
        // Let the reader's last completion run before the stream goes.
        asio::steady_timer settle(io, std::chrono::milliseconds(1));
        beast::error_code ec;
        co_await settle.async_wait(asio::redirect_error(use_awaitable, ec));
    }
};

RelayFake::RelayFake(const wyr::testing::TlsIdentity& identity) : server_(std::make_unique<Server>()) {
    server_->tls.use_certificate_chain(asio::buffer(identity.certificate_pem));
    server_->tls.use_private_key(asio::buffer(identity.key_pem), asio::ssl::context::pem);
    // Port 0 lets the system choose a free port, which url() reads back, so several fakes can run
    // at once.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    server_->acceptor.open(endpoint.protocol());
    server_->acceptor.bind(endpoint);
    server_->acceptor.listen();
    // Spawned before the thread starts, because run() returns at once when there is no work; the
    // pending accept then keeps it going.
    asio::co_spawn(server_->io, server_->accept_all(), asio::detached);
    thread_ = std::thread([server = server_.get()] { server->io.run(); });
}

// Stopping makes run() return without waiting for open connections. The join must follow before
// server_ is destroyed, since the thread still uses it.
RelayFake::~RelayFake() {
    server_->io.stop();
    thread_.join();
}

std::string RelayFake::url() const {
    return "wss://127.0.0.1:" + std::to_string(server_->acceptor.local_endpoint().port()) + "/ws";
}

void RelayFake::set_script(RelayScript script) {
    const std::lock_guard lock(server_->mutex);
    server_->script = std::move(script);
}

void RelayFake::send_kind(std::string_view kind, std::string_view payload) {
    // A name that is no known kind is sent as a ping. The envelope carries the device id of the
    // latest hello, so call this after the decoder has said hello.
    const auto parsed = kind_from_name(kind);
    const std::string device = [&] {
        const std::lock_guard lock(server_->mutex);
        return server_->device_id;
    }();
    send_text(encode_envelope(parsed.value_or(EnvelopeKind::ping), device, 0, {},
                              {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()}));
}

void RelayFake::send_text(std::string text) {
    server_->post({Outgoing::text, std::move(text)});
}

void RelayFake::send_binary(std::string bytes) {
    server_->post({Outgoing::binary, std::move(bytes)});
}

void RelayFake::send_ping() {
    server_->post({Outgoing::ping, {}});
}

void RelayFake::hang_up() {
    server_->post({Outgoing::close, {}});
}

// Parsing and the device check run on the server's thread, where outbox and device_id can be read
// without the lock. A text that is no envelope, names another device or finds no connection is
// dropped silently; otherwise it is forwarded exactly as given, not encoded again.
void RelayFake::from_phone(std::string envelope) {
    asio::post(server_->io, [server = server_.get(), envelope = std::move(envelope)] {
        const auto parsed = parse_envelope(envelope);
        if (!parsed.ok() || parsed.value().device_id != server->device_id || !server->outbox) return;
        server->outbox->push_back({Outgoing::text, envelope});
        server->wake->cancel();
    });
}

std::vector<std::string> RelayFake::received() const {
    const std::lock_guard lock(server_->mutex);
    return server_->received;
}

std::vector<std::string> RelayFake::to_phone() const {
    const std::lock_guard lock(server_->mutex);
    return server_->to_phone;
}

// Counts are totals over the life of the fake, hellos included: after one connection, a count of 2
// means the hello and one more text. Returns at once if the count is already reached, otherwise
// the state of the condition when time runs out.
bool RelayFake::wait_received(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(server_->mutex);
    return server_->changed.wait_for(lock, timeout, [&] { return server_->received.size() >= count; });
}

bool RelayFake::wait_to_phone(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(server_->mutex);
    return server_->changed.wait_for(lock, timeout, [&] { return server_->to_phone.size() >= count; });
}

void RelayFake::route(std::string target, wyr::testing::Route route) {
    const std::lock_guard lock(server_->mutex);
    // A second route for the same target replaces the first.
    server_->routes[std::move(target)] = std::move(route);
}

void RelayFake::route(std::string target, wyr::testing::Reply reply) {
    // Wraps the fixed reply in a handler that returns a fresh copy per request, so both overloads
    // share one path.
    route(std::move(target), [reply = std::move(reply)](const wyr::testing::RecordedRequest&) { return reply; });
}

std::vector<wyr::testing::RecordedRequest> RelayFake::account_requests() const {
    const std::lock_guard lock(server_->mutex);
    return server_->account_requests;
}

bool RelayFake::wait_account_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(server_->mutex);
    return server_->changed.wait_for(lock, timeout, [&] { return server_->account_requests.size() >= count; });
}

std::size_t RelayFake::connections() const {
    const std::lock_guard lock(server_->mutex);
    return server_->connections;
}

}  // namespace wyr::remote::testing
