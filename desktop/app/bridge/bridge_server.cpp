#include "bridge_server.hpp"

#include <fcntl.h>

#include <atomic>
#include <chrono>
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
#include "bridge_outbox.hpp"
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
constexpr const char* kServerName = "WYR Decoder";
// Enough that a few windows parsing large frames at once leave room for the others.
constexpr std::size_t kCallThreads = 4;

std::string_view std_view(beast::string_view s) {
    return {s.data(), s.size()};
}
beast::string_view beast_view(std::string_view s) {
    return {s.data(), s.size()};
}
}  // namespace

class WebSocketSession;

// One open connection, counted against BridgeLimits::connections while it lives.
class ConnectionSlot {
public:
    explicit ConnectionSlot(std::atomic<std::size_t>& open) : open_(open) {}
    ~ConnectionSlot() { --open_; }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

private:
    std::atomic<std::size_t>& open_;
};

// What every connection shares: the command handler, the launch token, the limits, the bound
// port and the set of open WebSocket sessions.
struct BridgeState {
    CommandHandler& commands;
    const std::string token;
    const BridgeLimits limits;
    std::uint16_t port = 0;  // set once by listen() before any connection is accepted

    // Guards sessions: joined and left on the io threads, read by emit() from any thread.
    std::mutex sessions_mutex;
    std::unordered_set<WebSocketSession*> sessions;

    std::atomic<std::size_t> open_connections{0};
    // Set while connections are refused, so that a flood is logged once, not once per attempt.
    std::atomic<bool> refusing{false};

    BridgeState(CommandHandler& c, std::string t, BridgeLimits l)
        : commands(c), token(std::move(t)), limits(l) {}

    void join(WebSocketSession* s) {
        std::lock_guard lock(sessions_mutex);
        sessions.insert(s);
    }
    void leave(WebSocketSession* s) {
        std::lock_guard lock(sessions_mutex);
        sessions.erase(s);
    }
    std::vector<std::weak_ptr<WebSocketSession>> snapshot();
    bool has_window(std::string_view label);

    // A slot for a new connection, or null (logged) when the bound is reached.
    std::shared_ptr<ConnectionSlot> admit() {
        if (++open_connections > limits.connections) {
            --open_connections;
            if (!refusing.exchange(true))
                program_log_line("bridge", fmt::format("refusing connections: {} are open, the most allowed",
                                                       limits.connections));
            return nullptr;
        }
        refusing = false;
        return std::make_shared<ConnectionSlot>(open_connections);
    }
};

// One window's WebSocket. Frames are read on the connection's strand and handed, in order, to
// a strand of the call threads, which parses them and invokes the handler; answers and events
// go through the outbox and are written one at a time on the connection's strand.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
public:
    const std::string& label() const { return label_; }
    WebSocketSession(tcp::socket&& socket, std::shared_ptr<BridgeState> state, std::string label,
                     std::shared_ptr<ConnectionSlot> slot, std::shared_ptr<net::thread_pool> call_threads)
        : ws_(std::move(socket)),
          call_threads_(std::move(call_threads)),
          calls_(net::make_strand(call_threads_->get_executor())),
          state_(std::move(state)),
          label_(std::move(label)),
          slot_(std::move(slot)),
          outbox_(state_->limits.queue_bytes) {}
    ~WebSocketSession() { state_->leave(this); }

    void run(http::request<http::string_body> req) {
        // Pings keep an idle window's connection from timing out.
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, kServerName); }));
        ws_.read_message_max(state_->limits.frame_bytes);
        ws_.async_accept(req, beast::bind_front_handler(&WebSocketSession::on_accept, shared_from_this()));
    }

    // Queues a frame from any thread; a window that lets its queue grow over the bound is cut off.
    void send(OutgoingFrame frame) {
        Outbox::Push pushed;
        {
            std::lock_guard lock(outbox_mutex_);
            pushed = outbox_.push(std::move(frame));
        }
        if (pushed == Outbox::Push::write)
            net::post(ws_.get_executor(), [self = shared_from_this()] { self->write_current(); });
        if (pushed == Outbox::Push::overflow) {
            program_log_line("bridge", fmt::format("window {} stopped reading: its connection is closed with "
                                                   "more than {} bytes waiting",
                                                   label_, state_->limits.queue_bytes));
            net::post(ws_.get_executor(), [self = shared_from_this()] {
                beast::get_lowest_layer(self->ws_).close();  // no closing handshake: it would wait too
            });
        }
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
        state_->join(this);
        do_read();
    }

    void do_read() {
        ws_.async_read(buffer_, beast::bind_front_handler(&WebSocketSession::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, std::size_t size) {
        if (ec) {
            // Closed by the page, a time-out, stop() or a cut-off: nothing more goes out either, and
            // the window counts as gone now, not once the last pending operation lets go of it.
            state_->leave(this);
            std::lock_guard lock(outbox_mutex_);
            outbox_.close();
            return;
        }
        if (!ws_.got_text()) {
            buffer_.consume(buffer_.size());
            return do_read();
        }
        // The frame leaves with its buffer, so a large one is not kept for the connection's life.
        auto frame = std::make_shared<beast::flat_buffer>(std::move(buffer_));
        buffer_ = beast::flat_buffer();
        unhandled_bytes_ += size;
        net::post(calls_, [self = shared_from_this(), frame, size] {
            self->handle({static_cast<const char*>(frame->data().data()), frame->size()});
            net::post(self->ws_.get_executor(), [self, size] { self->handled(size); });
        });
        // Reading waits while a frame's worth is still unhandled, so a client that sends faster
        // than its calls are taken is held back by the connection itself.
        if (unhandled_bytes_ < state_->limits.frame_bytes) return do_read();
        reading_paused_ = true;
    }

    void handled(std::size_t size) {
        unhandled_bytes_ -= size;
        if (reading_paused_ && unhandled_bytes_ < state_->limits.frame_bytes) {
            reading_paused_ = false;
            do_read();
        }
    }

    // On the call strand. Every readable call gets exactly one answer, also when the handler throws.
    void handle(std::string_view text) {
        ParsedFrame parsed = parse_call_frame(text);
        if (parsed.refusal) send(outgoing_frame(std::move(*parsed.refusal)));
        if (!parsed.call) return;
        const std::string cmd = parsed.call->cmd;
        auto answered = std::make_shared<std::atomic<bool>>(false);
        const auto answer = [weak = weak_from_this(), id = parsed.call->id,
                             answered](const Result<nlohmann::json>& outcome) {
            if (answered->exchange(true)) return;
            // A window that went away meanwhile gets no answer.
            if (auto self = weak.lock()) self->send(outgoing_frame(answer_frame(id, outcome)));
        };
        try {
            state_->commands.invoke(cmd, std::move(parsed.call->args), answer, label_);
        } catch (...) {
            log_panic("bridge call " + cmd);
            answer(Result<nlohmann::json>::failure(
                ErrorCode::internal,
                "The command " + cmd + " failed unexpectedly; the details are in the program log."));
        }
    }

    // On the connection's strand.
    void write_current() {
        FrameBytes frame;
        {
            std::lock_guard lock(outbox_mutex_);
            frame = outbox_.current();
        }
        if (!frame) return;  // closed meanwhile
        ws_.text(true);
        ws_.async_write(net::buffer(*frame), [self = shared_from_this(), frame](
                                                 beast::error_code ec, std::size_t) { self->on_write(ec); });
    }

    void on_write(beast::error_code ec) {
        bool more = false;
        {
            std::lock_guard lock(outbox_mutex_);
            if (ec)
                outbox_.close();
            else
                more = outbox_.pop();
        }
        if (more) write_current();
    }

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    // Kept while the session lives: its strand belongs to these threads, and a session can outlive
    // the server inside a pending operation of the io_context.
    const std::shared_ptr<net::thread_pool> call_threads_;
    net::strand<net::thread_pool::executor_type> calls_;
    std::shared_ptr<BridgeState> state_;
    // The window this connection belongs to ("main", "popout-<name>").
    const std::string label_;
    const std::shared_ptr<ConnectionSlot> slot_;
    // Bytes of frames read but not yet handled; touched only on the connection's strand.
    std::size_t unhandled_bytes_ = 0;
    bool reading_paused_ = false;
    // Guards outbox_: filled from any thread, emptied on the connection's strand.
    std::mutex outbox_mutex_;
    Outbox outbox_;
};

std::vector<std::weak_ptr<WebSocketSession>> BridgeState::snapshot() {
    std::lock_guard lock(sessions_mutex);
    std::vector<std::weak_ptr<WebSocketSession>> out;
    out.reserve(sessions.size());
    for (WebSocketSession* s : sessions) out.push_back(s->weak_from_this());
    return out;
}

bool BridgeState::has_window(std::string_view label) {
    std::lock_guard lock(sessions_mutex);
    for (WebSocketSession* s : sessions)
        if (s->label() == label) return true;
    return false;
}

// One HTTP connection: serves the embedded files and hands a permitted upgrade to a WebSocketSession.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket&& socket, std::shared_ptr<BridgeState> state,
                std::shared_ptr<ConnectionSlot> slot, std::shared_ptr<net::thread_pool> call_threads)
        : stream_(std::move(socket)),
          state_(std::move(state)),
          slot_(std::move(slot)),
          call_threads_(std::move(call_threads)) {}

    void run() {
        net::dispatch(stream_.get_executor(),
                      beast::bind_front_handler(&HttpSession::do_read, shared_from_this()));
    }

private:
    void do_read() {
        parser_.emplace();
        parser_->body_limit(kRequestBodyLimit);
        stream_.expires_after(kRequestTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, std::size_t) {
        if (ec) return;  // closed, timed out or unreadable: drop the connection
        http::request<http::string_body> req = parser_->release();

        if (!host_allowed(std_view(req[http::field::host]), state_->port))
            return reply(plain(req, http::status::forbidden, "Forbidden"));

        if (websocket::is_upgrade(req)) {
            std::string_view target = std_view(req.target());
            if (target.substr(0, target.find('?')) != "/bridge")
                return reply(plain(req, http::status::not_found, "Not found"));
            bool permitted = origin_allowed(std_view(req[http::field::origin]), state_->port) &&
                             token_matches(state_->token, query_param(target, "token"));
            if (!permitted) return reply(plain(req, http::status::forbidden, "Forbidden"));
            stream_.expires_never();
            std::string label = query_param(target, "label");
            if (label.empty()) label = "main";
            std::make_shared<WebSocketSession>(stream_.release_socket(), state_, std::move(label), slot_,
                                               call_threads_)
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
        res->keep_alive(false);
        res->prepare_payload();
        return res;
    }

    static std::shared_ptr<Response> asset(const http::request<http::string_body>& req,
                                           const EmbeddedFile& file) {
        auto res = std::make_shared<Response>(http::status::ok, req.version());
        res->set(http::field::server, kServerName);
        res->set(http::field::content_type, beast_view(content_type_for(file.path)));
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
        res->body() = {reinterpret_cast<const char*>(file.gzip.data()), file.gzip.size()};
        res->prepare_payload();
        return res;
    }

    void reply(std::shared_ptr<Response> res) {
        bool close = res->need_eof();
        http::async_write(stream_, *res,
                          [self = shared_from_this(), res, close](beast::error_code ec, std::size_t) {
                              self->after_write(ec, close);
                          });
    }

    void after_write(beast::error_code ec, bool close) {
        if (ec) return;
        if (close) {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        do_read();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::shared_ptr<BridgeState> state_;
    std::optional<http::request_parser<http::string_body>> parser_;
    const std::shared_ptr<ConnectionSlot> slot_;
    const std::shared_ptr<net::thread_pool> call_threads_;
};

// Accepts connections on the loopback address, each on its own strand, up to the bound.
struct BridgeServer::Listener : std::enable_shared_from_this<BridgeServer::Listener> {
    Listener(net::io_context& io, std::shared_ptr<BridgeState> state,
             std::shared_ptr<net::thread_pool> call_threads)
        : io(io),
          acceptor(net::make_strand(io)),
          state(std::move(state)),
          call_threads(std::move(call_threads)) {}

    void accept() {
        acceptor.async_accept(net::make_strand(io),
                              [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                                  if (ec == net::error::operation_aborted || !self->acceptor.is_open())
                                      return;
                                  if (!ec) self->start(std::move(socket));
                                  self->accept();
                              });
    }

    // A refused socket is closed as it goes out of scope.
    void start(tcp::socket socket) {
        // Nothing may end the accepting: the program would take no connection again.
        try {
            if (auto slot = state->admit())
                std::make_shared<HttpSession>(std::move(socket), state, std::move(slot), call_threads)->run();
        } catch (...) {
            log_panic("bridge accept");
        }
    }

    net::io_context& io;
    tcp::acceptor acceptor;
    std::shared_ptr<BridgeState> state;
    std::shared_ptr<net::thread_pool> call_threads;
};

BridgeServer::BridgeServer(net::io_context& io, CommandHandler& commands, std::string token,
                           BridgeLimits limits)
    : io_(io),
      calls_(std::make_shared<net::thread_pool>(kCallThreads)),
      state_(std::make_shared<BridgeState>(commands, std::move(token), limits)) {}

// The call threads end here, on this thread; sessions still held by the io_context keep only the
// stopped pool alive, so none of them can end it from one of its own threads.
BridgeServer::~BridgeServer() {
    calls_->stop();
    calls_->join();
}

std::uint16_t BridgeServer::listen(std::uint16_t port, int attempts) {
    if (listener_) throw std::logic_error("BridgeServer::listen called twice");
    auto listener = std::make_shared<Listener>(io_, state_, calls_);
    const auto loopback = net::ip::address_v4::loopback();
    beast::error_code ec;
    for (int i = 0; i < std::max(attempts, 1); ++i) {
        std::uint32_t candidate = std::uint32_t{port} + static_cast<std::uint32_t>(i);
        if (candidate > 65535 || (port == 0 && i > 0)) break;
        tcp::acceptor& a = listener->acceptor;
        a.open(tcp::v4(), ec);
        if (ec) break;
        // Not inherited by the programs we start: one that outlived us would keep the port, and
        // the page served from another port loses its browser storage.
        ::fcntl(a.native_handle(), F_SETFD, FD_CLOEXEC);
        a.set_option(net::socket_base::reuse_address(true), ec);
        a.bind({loopback, static_cast<std::uint16_t>(candidate)}, ec);
        if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
        if (!ec) break;
        a.close();
    }
    if (ec)
        throw std::runtime_error(
            fmt::format("Could not listen on 127.0.0.1 from port {}: {}", port, ec.message()));
    state_->port = listener->acceptor.local_endpoint().port();
    listener_ = listener;
    listener_->accept();
    return state_->port;
}

void BridgeServer::serve(const ServingPolicy& policy) {
    for (int failures = 0;; ++failures) {
        try {
            io_.run();
            return;
        } catch (...) {
            log_panic("bridge");
        }
        if (failures >= policy.restarts) {
            program_log_line("bridge", "the bridge failed too often; the program ends");
            if (policy.on_failed) policy.on_failed();
            return;
        }
        // After a handler's exception the loop may simply run on.
        program_log_line(
            "bridge", fmt::format("the bridge runs on ({} of {} restarts)", failures + 1, policy.restarts));
    }
}

void BridgeServer::emit(const std::string& event, const nlohmann::json& payload) {
    const OutgoingFrame frame = outgoing_event(event, payload);
    for (auto& weak : state_->snapshot())
        if (auto session = weak.lock()) session->send(frame);
}

bool BridgeServer::has_window(std::string_view label) const {
    return state_->has_window(label);
}

void BridgeServer::stop() {
    if (listener_) {
        net::post(listener_->acceptor.get_executor(), [listener = listener_] {
            beast::error_code ignored;
            listener->acceptor.close(ignored);
        });
    }
    for (auto& weak : state_->snapshot())
        if (auto session = weak.lock()) session->close();
}

}  // namespace wyr
