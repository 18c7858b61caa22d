/*
 * Accepts loopback connections, answers plain requests from the embedded files and turns a
 * permitted /bridge request into a WebSocket carrying calls in and answers and events out. Control
 * passes from Listener to HttpSession and, on upgrade, to WebSocketSession, which takes over the
 * socket. They share one BridgeState, whose set of sessions lets emit() and stop() reach open
 * windows. Pending handlers hold the shared_ptr that keeps a session alive, so one that starts no
 * further operation is destroyed. listen() must run first, since it stores the port the request
 * checks use.
 */
#include "bridge_server.hpp"

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "applog.hpp"
#include "bridge_access.hpp"
#include "bridge_frames.hpp"
#include "embedded_assets.hpp"

namespace wyr {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
constexpr auto kRequestTimeout = std::chrono::seconds(30);
// Requests carry no bodies worth having; commands travel on the WebSocket.
constexpr std::uint64_t kRequestBodyLimit = 64 * 1024;
// Large enough for screenshots and attachments sent as Base64 in command arguments.
constexpr std::size_t kFrameLimit = 64 * 1024 * 1024;
constexpr const char* kServerName = "WYR Decoder";

// Copies nothing: the view is good only while the request it came from lives.
std::string_view std_view(beast::string_view s) {
    return {s.data(), s.size()};
}
beast::string_view beast_view(std::string_view s) {
    return {s.data(), s.size()};
}
}  // namespace

class WebSocketSession;

// What every connection shares: the command handler, the launch token, the bound port
// and the set of open WebSocket sessions.
struct BridgeState {
    CommandHandler& commands;
    const std::string token;
    std::uint16_t port = 0;  // set once by listen() before any connection is accepted

    // Guards sessions: joined and left on the io threads, read by emit() from any thread.
    std::mutex sessions_mutex;
    std::unordered_set<WebSocketSession*> sessions;

    BridgeState(CommandHandler& c, std::string t) : commands(c), token(std::move(t)) {}

    void join(WebSocketSession* s) {
        std::lock_guard lock(sessions_mutex);
        sessions.insert(s);
    }
    void leave(WebSocketSession* s) {
        std::lock_guard lock(sessions_mutex);
        sessions.erase(s);
    }
    std::vector<std::weak_ptr<WebSocketSession>> snapshot();
};

// One window's WebSocket: reads calls, hands them to the command handler and writes
// answers and events one at a time, in order, on the connection's strand.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
public:
    WebSocketSession(tcp::socket&& socket, std::shared_ptr<BridgeState> state, std::string label)
        : ws_(std::move(socket)), state_(std::move(state)), label_(std::move(label)) {}
    // Runs before any member is destroyed and waits for sessions_mutex, so snapshot() never
    // follows a pointer to a session that is already gone.
    ~WebSocketSession() { state_->leave(this); }

    void run(http::request<http::string_body> req) {
        // Pings keep an idle window's connection from timing out.
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, kServerName); }));
        // A longer message fails the read, and on_read then lets the connection end.
        ws_.read_message_max(kFrameLimit);
        ws_.async_accept(req, beast::bind_front_handler(&WebSocketSession::on_accept, shared_from_this()));
    }

    // Queues a frame from any thread.
    void send(std::shared_ptr<const std::string> frame) {
        // Posting moves the work to the connection's strand, the only place queue_ may be touched,
        // and keeps frames in the order they were posted. The captured self keeps the session
        // alive until then.
        net::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
            self->on_send(std::move(frame));
        });
    }

    void close() {
        net::post(ws_.get_executor(), [self = shared_from_this()] {
            if (self->ws_.is_open())
                self->ws_.async_close(websocket::close_code::going_away, [self](beast::error_code) {});
        });
    }

private:
    void on_accept(beast::error_code ec) {
        if (ec) return;
        // Joins only after the handshake, so emit() never writes to a socket that is not yet a
        // WebSocket. Events emitted before this point do not reach this window.
        state_->join(this);
        do_read();
    }

    void do_read() {
        // Just one read is pending at a time, and its handler holds the session. Once on_read
        // returns without starting another, that reference is gone.
        ws_.async_read(buffer_, beast::bind_front_handler(&WebSocketSession::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, std::size_t) {
        if (ec) return;  // closed by the page, a time-out or stop()
        std::string text = beast::buffers_to_string(buffer_.data());
        // Emptied before the next read, which would otherwise append its message to this one.
        buffer_.consume(buffer_.size());
        // Binary messages are dropped without an answer, and reading goes on.
        if (ws_.got_text()) handle(text);
        do_read();
    }

    void handle(const std::string& text) {
        ParsedFrame parsed = parse_call_frame(text);
        // A refusal is sent whether or not a call was parsed; without a call nothing is invoked.
        if (parsed.refusal) send(std::make_shared<const std::string>(std::move(*parsed.refusal)));
        if (!parsed.call) return;
        // Weak, so that a command still running on a worker does not keep a closed window's
        // session alive.
        std::weak_ptr<WebSocketSession> weak = weak_from_this();
        auto id = parsed.call->id;
        // An exception escaping from here would skip the do_read() that follows handle() and leave
        // through the io_context's run().
        try {
            state_->commands.invoke(
                parsed.call->cmd, std::move(parsed.call->args),
                [weak, id = std::move(id)](CommandOutcome outcome) {
                    // A window that went away meanwhile gets no answer.
                    if (auto self = weak.lock())
                        self->send(std::make_shared<const std::string>(answer_frame(id, outcome)));
                },
                label_);
        } catch (...) {
            // The connection lives on; the call stays unanswered.
            log_panic("bridge call " + parsed.call->cmd);
        }
    }

    void on_send(std::shared_ptr<const std::string> frame) {
        queue_.push_back(std::move(frame));
        // The frame being written stays at the front until on_write pops it. A first frame makes
        // the size 1 and starts a write; a second arriving meanwhile makes it 2 and only waits.
        // Beast allows one write at a time on a stream.
        if (queue_.size() > 1) return;  // a write is under way; on_write continues with this one
        do_write();
    }

    void do_write() {
        ws_.text(true);
        // The buffer only points at the string, which the front entry of queue_ keeps alive until
        // the write completes.
        ws_.async_write(net::buffer(*queue_.front()),
                        beast::bind_front_handler(&WebSocketSession::on_write, shared_from_this()));
    }

    void on_write(beast::error_code ec, std::size_t) {
        if (ec) {
            // Nothing is retried: the failed frame and those waiting behind it are discarded
            // together.
            queue_.clear();
            return;
        }
        queue_.pop_front();
        if (!queue_.empty()) do_write();
    }

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::shared_ptr<BridgeState> state_;
    // The window this connection belongs to ("main", "popout-<name>").
    const std::string label_;
    // Frames waiting to be written; touched only on the connection's strand.
    std::deque<std::shared_ptr<const std::string>> queue_;
};

std::vector<std::weak_ptr<WebSocketSession>> BridgeState::snapshot() {
    std::lock_guard lock(sessions_mutex);
    std::vector<std::weak_ptr<WebSocketSession>> out;
    out.reserve(sessions.size());
    // Weak pointers, not shared ones: if the last shared_ptr were dropped under this lock, the
    // destructor would call leave() and lock the same mutex again. Callers lock and send after the
    // mutex is released.
    for (WebSocketSession* s : sessions) out.push_back(s->weak_from_this());
    return out;
}

// One HTTP connection: serves the embedded files and hands a permitted upgrade to a WebSocketSession.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket&& socket, std::shared_ptr<BridgeState> state)
        : stream_(std::move(socket)), state_(std::move(state)) {}

    void run() {
        // run() is called from the acceptor's handler, so this moves over to the connection's own
        // strand before touching the stream.
        net::dispatch(stream_.get_executor(),
                      beast::bind_front_handler(&HttpSession::do_read, shared_from_this()));
    }

private:
    void do_read() {
        // A parser handles a single message, so each request gets a fresh one. buffer_ is kept,
        // because it may already hold the start of the next request.
        parser_.emplace();
        parser_->body_limit(kRequestBodyLimit);
        // The deadline also covers the wait for the next request on a kept-alive connection and
        // the writing of the answer, as reply() does not renew it.
        stream_.expires_after(kRequestTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, std::size_t) {
        if (ec) return;  // closed, timed out or unreadable: drop the connection
        http::request<http::string_body> req = parser_->release();

        // Tested ahead of everything else, so a refused Host reaches neither the upgrade nor the
        // files.
        if (!host_allowed(std_view(req[http::field::host]), state_->port))
            return reply(plain(req, http::status::forbidden, "Forbidden"));

        if (websocket::is_upgrade(req)) {
            std::string_view target = std_view(req.target());
            // Only the part before the query counts: "/bridge?token=x" passes, "/bridge/x" gets
            // 404. Without a "?", find gives npos and the whole target is compared.
            if (target.substr(0, target.find('?')) != "/bridge")
                return reply(plain(req, http::status::not_found, "Not found"));
            // Both must hold. Browsers let any site open a WebSocket to this address and leave it
            // to the server to judge the Origin header.
            bool permitted = origin_allowed(std_view(req[http::field::origin]), state_->port) &&
                             token_matches(state_->token, query_param(target, "token"));
            if (!permitted) return reply(plain(req, http::status::forbidden, "Forbidden"));
            // The WebSocket stream brings its own time-outs, set in run(), so the HTTP deadline
            // must not cut the connection off.
            stream_.expires_never();
            std::string label = query_param(target, "label");
            if (label.empty()) label = "main";
            // The socket moves to the new session. This one starts no further operation and ends
            // when the handler returns.
            std::make_shared<WebSocketSession>(stream_.release_socket(), state_, std::move(label))
                ->run(std::move(req));
            return;
        }

        if (req.method() != http::verb::get && req.method() != http::verb::head)
            return reply(plain(req, http::status::method_not_allowed, "Method not allowed"));
        const EmbeddedFile* file = find_embedded_file(std_view(req.target()));
        if (!file) return reply(plain(req, http::status::not_found, "Not found"));
        reply(asset(req, *file));
    }

    using Response = http::response<http::span_body<const char>>;

    // text must outlive the write: the body only points at it.
    static std::shared_ptr<Response> plain(const http::request<http::string_body>& req, http::status status,
                                           std::string_view text) {
        auto res = std::make_shared<Response>(status, req.version());
        res->set(http::field::server, kServerName);
        res->set(http::field::content_type, "text/plain; charset=utf-8");
        res->body() = {text.data(), text.size()};
        // Makes need_eof() true, so after_write() ends the connection after each of these short
        // answers.
        res->keep_alive(false);
        res->prepare_payload();
        return res;
    }

    static std::shared_ptr<Response> asset(const http::request<http::string_body>& req,
                                           const EmbeddedFile& file) {
        auto res = std::make_shared<Response>(http::status::ok, req.version());
        res->set(http::field::server, kServerName);
        res->set(http::field::content_type, beast_view(content_type_for(file.path)));
        // The stored bytes go out still compressed; this header tells the browser to unpack them,
        // and the length is that of the compressed form.
        res->set(http::field::content_encoding, "gzip");
        // The origin stays the same across versions, so the page must never come from a stale cache.
        res->set(http::field::cache_control, "no-cache");
        res->set("X-Content-Type-Options", "nosniff");
        res->keep_alive(req.keep_alive());
        if (req.method() == http::verb::head) {
            // Headers only, with the length the body would have had.
            res->content_length(file.gzip.size());
            return res;
        }
        // Points at the embedded bytes without copying them, so they must stay valid until the
        // write is done.
        res->body() = {reinterpret_cast<const char*>(file.gzip.data()), file.gzip.size()};
        res->prepare_payload();
        return res;
    }

    void reply(std::shared_ptr<Response> res) {
        bool close = res->need_eof();
        // The handler captures res because async_write only refers to the message, which must live
        // until the write completes.
        http::async_write(stream_, *res,
                          [self = shared_from_this(), res, close](beast::error_code ec, std::size_t) {
                              self->after_write(ec, close);
                          });
    }

    void after_write(beast::error_code ec, bool close) {
        if (ec) return;
        if (close) {
            beast::error_code ignored;
            // Closes only the sending side, so the client reads the whole answer and then end of
            // file. The socket itself closes with the session.
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        // The next request is read only after this answer is out, which keeps answers in request
        // order.
        do_read();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::shared_ptr<BridgeState> state_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

// Accepts connections on the loopback address, each on its own strand.
struct BridgeServer::Listener : std::enable_shared_from_this<BridgeServer::Listener> {
    Listener(net::io_context& io, std::shared_ptr<BridgeState> state)
        : io(io), acceptor(net::make_strand(io)), state(std::move(state)) {}

    void accept() {
        // Every connection gets a new strand, so its handlers never overlap even when several
        // threads run the io_context.
        acceptor.async_accept(net::make_strand(io),
                              [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                                  // Closing the acceptor normally aborts the pending accept, but
                                  // one that had already completed may still be queued; is_open()
                                  // catches that case. After other errors accepting goes on.
                                  if (ec == net::error::operation_aborted || !self->acceptor.is_open())
                                      return;
                                  if (!ec)
                                      std::make_shared<HttpSession>(std::move(socket), self->state)->run();
                                  self->accept();
                              });
    }

    net::io_context& io;
    tcp::acceptor acceptor;
    std::shared_ptr<BridgeState> state;
};

BridgeServer::BridgeServer(net::io_context& io, CommandHandler& commands, std::string token)
    : io_(io), state_(std::make_shared<BridgeState>(commands, std::move(token))) {}

BridgeServer::~BridgeServer() = default;

std::uint16_t BridgeServer::listen(std::uint16_t port, int attempts) {
    if (listener_) throw std::logic_error("BridgeServer::listen called twice");
    auto listener = std::make_shared<Listener>(io_, state_);
    const auto loopback = net::ip::address_v4::loopback();
    beast::error_code ec;
    for (int i = 0; i < std::max(attempts, 1); ++i) {
        // Added in 32 bits so that it cannot wrap: from 65530 the candidates end at 65535, and
        // 65536 stops the loop with ec still holding the last bind error. From 8000 with 100
        // attempts the last candidate is 8099.
        std::uint32_t candidate = std::uint32_t{port} + static_cast<std::uint32_t>(i);
        if (candidate > 65535 || (port == 0 && i > 0)) break;
        tcp::acceptor& a = listener->acceptor;
        // Opened anew for each candidate, since a failed one is closed at the end of the round. If
        // opening itself fails, another port would not help.
        a.open(tcp::v4(), ec);
        if (ec) break;
        a.set_option(net::socket_base::reuse_address(true), ec);
        a.bind({loopback, static_cast<std::uint16_t>(candidate)}, ec);
        if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
        if (!ec) break;
        a.close();
    }
    if (ec)
        throw std::runtime_error(
            fmt::format("Could not listen on 127.0.0.1 from port {}: {}", port, ec.message()));
    // Read back from the socket because port 0 lets the system choose. It must be stored before
    // accept(), as sessions read it without a lock.
    state_->port = listener->acceptor.local_endpoint().port();
    listener_ = listener;
    listener_->accept();
    return state_->port;
}

void BridgeServer::emit(const std::string& event, const nlohmann::json& payload) {
    // Serialised once; all sessions share the same immutable string.
    auto frame = std::make_shared<const std::string>(event_frame(event, payload));
    for (auto& weak : state_->snapshot())
        if (auto session = weak.lock()) session->send(frame);
}

void BridgeServer::stop() {
    if (listener_) {
        // Closed on the acceptor's strand, so it cannot run alongside the accept handler. The
        // lambda holds the listener until then.
        net::post(listener_->acceptor.get_executor(), [listener = listener_] {
            beast::error_code ignored;
            listener->acceptor.close(ignored);
        });
    }
    for (auto& weak : state_->snapshot())
        if (auto session = weak.lock()) session->close();
}

}  // namespace wyr
