/*
 * Serves the remote screen over HTTP: assets, a PIN login, messages from the browser to the
 * program, and long polls that carry messages back. start_remote_server binds the port and starts
 * one thread that runs all network handlers. Running accepts sockets, checks their source and the
 * connection limits, and hands each admitted one to a Session, which goes from head to body to
 * route to answer and round again until it closes. Sessions meet the program's other threads in
 * RemoteShared, through its queue, atomics and mutex. stop joins the server's thread, so it must
 * be called from a different one.
 */
#include "remote_server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "applog.hpp"
#include "gzip_text.hpp"
#include "remote_queue.hpp"
#include "remote_rules.hpp"
#include "wyr/utf8.hpp"

namespace wyr::remote {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr const char* kServerName = "WYR Decoder";
constexpr std::string_view kJson = "application/json";
// A poll that started or ended this recently means a browser is looking.
constexpr std::int64_t kActiveMs = 9'999;
// How long a refused or finished connection may take to read our last answer.
constexpr std::chrono::seconds kLingerTime{2};

std::string_view std_view(beast::string_view s) {
    return {s.data(), s.size()};
}

std::string error_json(std::string_view text) {
    return nlohmann::json{{"error", text}}.dump();
}

std::string machine_name_or_host() {
    char name[256] = {};
    // The last byte is kept out of the call and stays zero, so the name is terminated even when it
    // was cut.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

// Both clocks count milliseconds. The steady one times lockouts and token ages, so setting the
// PC's clock neither shortens nor stretches them; the system one stamps the polls.
RemoteClocks real_remote_clocks() {
    return {
        [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        },
        [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        },
    };
}

class Session;

// What the server's connections share: the options, the queue, the tokens, the lockout and
// the bookkeeping of open connections.
struct RemoteShared {
    // Must stay the first member: queue, tokens and logins are initialised from it, and members
    // are built in the order of their declaration.
    RemoteOptions options;
    MessageQueue queue;
    TokenSet tokens;
    LoginGuard logins;
    std::uint16_t port = 0;  // set once before the first connection is accepted
    // Written by polls, read by client_active() on the command lane.
    std::atomic<std::int64_t> last_poll_ms{0};
    // Set by the thread that calls stop() and read in the connections' handlers, hence atomic.
    std::atomic<bool> stopping{false};

    // Guards open, per_address and sessions: taken on the server's thread and by stop().
    std::mutex mutex;
    std::size_t open = 0;
    std::map<std::uint32_t, std::size_t> per_address;
    // Weak, so that this table does not keep a finished connection alive; a session takes its own
    // entry out when it is destroyed.
    std::map<Session*, std::weak_ptr<Session>> sessions;

    explicit RemoteShared(RemoteOptions o)
        : options(std::move(o)),
          queue(options.limits.queued),
          tokens(options.tokens),
          logins(options.lockout) {}

    std::int64_t steady_ms() const { return options.clocks.steady_ms(); }
    void touch_poll() { last_poll_ms = options.clocks.system_ms(); }
};

// One admitted connection, counted against the limits while it lives.
class ConnectionSlot {
public:
    // Counts nothing itself: admit has already raised both counters, and the destructor lowers
    // them again.
    ConnectionSlot(RemoteShared& shared, std::uint32_t address) : shared_(shared), address_(address) {}
    ~ConnectionSlot() {
        std::lock_guard lock(shared_.mutex);
        --shared_.open;
        // The entry goes with the last connection, so the map holds no addresses that are merely
        // remembered.
        if (--shared_.per_address[address_] == 0) shared_.per_address.erase(address_);
    }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

private:
    RemoteShared& shared_;
    const std::uint32_t address_;
};

namespace {

// A slot for a connection from `address`, or none when the server or that address is full.
std::unique_ptr<ConnectionSlot> admit(RemoteShared& shared, std::uint32_t address) {
    std::lock_guard lock(shared.mutex);
    const RemoteLimits& limits = shared.options.limits;
    // Looking the address up creates an entry with count 0, which has to be taken out again when
    // the connection is turned away.
    auto& from_address = shared.per_address[address];
    if (shared.open >= limits.connections || from_address >= limits.per_address) {
        if (from_address == 0) shared.per_address.erase(address);
        return nullptr;
    }
    ++shared.open;
    ++from_address;
    return std::make_unique<ConnectionSlot>(shared, address);
}

// Answers a connection that is not admitted with one fixed response and closes it.
class Refusal : public std::enable_shared_from_this<Refusal> {
public:
    Refusal(tcp::socket socket, http::status status, std::string body) : stream_(std::move(socket)) {
        res_.result(status);
        res_.version(11);
        res_.set(http::field::server, kServerName);
        res_.set(http::field::content_type, "application/json");
        res_.set(http::field::cache_control, "no-store");
        res_.set("X-Content-Type-Options", "nosniff");
        res_.set("Content-Security-Policy", "frame-ancestors 'none'");
        res_.keep_alive(false);
        res_.body() = std::move(body);
        // Sets Content-Length from the body, so it has to come after the body is in place.
        res_.prepare_payload();
    }
    void run() {
        stream_.expires_after(kLingerTime);
        // The handler's shared_ptr is what keeps the stream and the response alive until the write
        // has ended; nobody else holds this object.
        http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code, std::size_t) {
            beast::error_code ignored;
            self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        });
    }

private:
    beast::tcp_stream stream_;
    http::response<http::string_body> res_;
};

}  // namespace

// One HTTP connection: reads a head within its time, then the body, then answers by the
// routes; a poll waits on an Asio timer until a push or the stop wakes it.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::shared_ptr<RemoteShared> shared, std::unique_ptr<ConnectionSlot> slot,
            std::string peer)
        : stream_(std::move(socket)),
          poll_timer_(stream_.get_executor()),
          shared_(std::move(shared)),
          slot_(std::move(slot)),
          peer_(std::move(peer)) {}

    ~Session() {
        std::lock_guard lock(shared_->mutex);
        shared_->sessions.erase(this);
    }

    void start() {
        {
            std::lock_guard lock(shared_->mutex);
            // weak_from_this gives an empty pointer while the constructor runs, before a
            // shared_ptr owns the session, so the entry is made here.
            shared_->sessions[this] = weak_from_this();
        }
        // The caller runs on the acceptor's strand; from here on the session works on its own.
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_head(); });
    }

    // The server stops: a connection that is between requests or reading one ends now.
    void end_if_reading() {
        // phase_ belongs to the connection's strand, so the test is posted there. Waiting polls
        // are woken by the queue's stop instead, and an answer under way is left to finish.
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->phase_ == Phase::head || self->phase_ == Phase::body) self->close();
        });
    }

private:
    // "answer" covers everything from routing to the end of the write; "poll" is just the wait for
    // a message; "done" means that no further request is read.
    enum class Phase { head, body, poll, answer, done };
    using Response = http::response<http::span_body<const char>>;

    const RemoteLimits& limits() const { return shared_->options.limits; }
    const http::request<http::string_body>& request() const { return parser_->get(); }

    void read_head() {
        // Reached between requests too, so a kept-alive connection ends here once the server is
        // stopping.
        if (shared_->stopping) return close();
        phase_ = Phase::head;
        must_close_ = false;
        // A Beast parser serves one message, so each request gets a new one. buffer_ is kept,
        // because it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits().head_bytes));
        parser_->body_limit(limits().body_bytes);
        stream_.expires_after(limits().head_time);
        http::async_read_header(stream_, buffer_, *parser_,
                                beast::bind_front_handler(&Session::on_head, shared_from_this()));
    }

    void on_head(beast::error_code ec, std::size_t) {
        // A Content-Length over the limit fails here, with the head read whole.
        const bool too_long = ec == http::error::body_limit;
        // Closed, too slow or too large a head: nothing worth answering.
        if ((ec && !too_long) || shared_->stopping) return close();
        const auto& req = request();
        // The header checks come before the body is read or its excess length reported, so a
        // request refused here never gets as far as the routes.
        const std::string_view host = std_view(req[http::field::host]);
        if (!host_allowed(host, shared_->port, shared_->options.machine_name))
            return refuse(http::status::forbidden, "This address is not how the remote screen is reached.");
        if (req.method() == http::verb::post) {
            if (!is_json_content_type(std_view(req[http::field::content_type])))
                return refuse(http::status::unsupported_media_type, "Send JSON.");
            const auto origin = req.find(http::field::origin);
            if (origin != req.end() && !origin_allowed(std_view(origin->value()), host))
                return refuse(http::status::forbidden, "Requests from other pages are refused.");
        }
        if (too_long) return body_too_long();
        // A request without a body is complete after its head; waiting for more would only run
        // into the body's time limit.
        if (parser_->is_done()) return route(std::string(req.body()));
        phase_ = Phase::body;
        stream_.expires_after(limits().body_time);
        http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::on_body, shared_from_this()));
    }

    void on_body(beast::error_code ec, std::size_t) {
        if (ec == http::error::body_limit) return body_too_long();
        if (ec) return close();
        std::string body = std::move(parser_->get().body());
        if (!is_valid_utf8(body)) return route(std::nullopt);
        route(std::move(body));
    }

    void body_too_long() {
        // The rest of the body is never read, so the connection cannot carry another request.
        must_close_ = true;
        route(std::nullopt);
    }

    // body: the request's body, or none when it was too long or not UTF-8.
    void route(std::optional<std::string> body) {
        // From here end_if_reading leaves the connection alone, so a stop does not cut off the
        // answer.
        phase_ = Phase::answer;
        const std::string_view target = std_view(request().target());
        const std::size_t question = target.find('?');
        const std::string_view path = target.substr(0, question);
        const std::string_view query = question == std::string_view::npos ? "" : target.substr(question + 1);
        // Whatever is not a POST is handled like a GET; for HEAD, make_response leaves the body
        // out.
        if (request().method() == http::verb::post) {
            if (path == "/api/login") return login(body);
            if (path == "/api/send") return send(body);
            return answer(http::status::not_found, error_json("not found"));
        }
        if (path == "/api/ping") return answer(http::status::ok, R"({"ok":true})");
        if (path == "/api/poll") return poll(query);
        if (path.substr(0, 5) == "/api/") return answer(http::status::not_found, error_json("not found"));
        serve_asset(path);
    }

    // A successful check also renews the token, so a browser that keeps polling or sending does
    // not run into the expiry.
    bool authorised() {
        const auto token = request().find("x-token");
        return token != request().end() && shared_->tokens.use(std_view(token->value()), shared_->steady_ms());
    }

    void login(const std::optional<std::string>& body) {
        const std::int64_t now = shared_->steady_ms();
        // Checked before the PIN is looked at: during a lockout the right PIN is refused as well,
        // and the try is not counted.
        if (const auto wait = shared_->logins.locked_for(peer_, now))
            return answer(http::status::too_many_requests, error_json(lockout_text(*wait)));
        // A body that is missing or holds no readable PIN counts as a wrong one.
        const std::optional<std::string> pin = body ? extract_pin(*body) : std::nullopt;
        if (!pin || !pin_matches(shared_->options.pin, *pin)) {
            // Only the try that closes the login gets a wait back, so there is one log line per
            // lockout. That try is still answered with "Wrong PIN"; the next one gets the lockout
            // text.
            if (const auto wait = shared_->logins.wrong(peer_, now))
                program_log_line("remote", fmt::format("logins from {} are refused for {} s after {} wrong PINs", peer_,
                                                       *wait / 1000, shared_->options.lockout.wrong_pins));
            return answer(http::status::unauthorized, error_json("Wrong PIN"));
        }
        shared_->logins.right(peer_);
        const std::optional<std::string> token = shared_->tokens.issue(shared_->options.random, now);
        if (!token) {
            program_log_line("remote", "the system's random source failed; no login token was made");
            return answer(http::status::service_unavailable,
                          error_json("The PC could not make a login token. Try again."));
        }
        program_log_line("remote", fmt::format("a browser at {} logged in", peer_));
        answer(http::status::ok, nlohmann::json{{"token", *token}}.dump());
    }

    void send(const std::optional<std::string>& body) {
        // The token comes before the body, so a stranger learns nothing about the size limit from
        // this answer.
        if (!authorised()) return answer(http::status::unauthorized, error_json("login"));
        if (!body) return answer(http::status::payload_too_large, error_json("too big"));
        if (shared_->options.inbound) {
            // An exception from the program's callback goes to log_panic and does not end the
            // connection.
            try {
                shared_->options.inbound(*body);
            } catch (...) {
                log_panic("remote-in");
            }
        }
        answer(http::status::ok, R"({"ok":true})");
    }

    void poll(std::string_view query) {
        if (!authorised()) return answer(http::status::unauthorized, error_json("login"));
        after_ = read_after(query);
        shared_->touch_poll();
        // The callback runs on the thread that pushes or stops, so it just posts to the strand. It
        // holds the session weakly: a waiter left in the queue must not keep a closed connection
        // alive.
        waiter_ = shared_->queue.wait(after_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) net::post(self->stream_.get_executor(), [self] { self->poll_woken(); });
        });
        // Id 0 means that nothing was registered: a newer message is already there, or the queue
        // has stopped.
        if (waiter_ == 0) return finish_poll();
        // A push may already have posted poll_woken by now, but that handler runs on this strand
        // after poll returns, so it finds the phase set.
        phase_ = Phase::poll;
        // The poll timer limits the wait; the stream's own timeout would otherwise still run from
        // the request.
        stream_.expires_never();
        poll_timer_.expires_after(limits().poll_wait);
        poll_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            // ec is set when the timer was cancelled. The phase is tested too, because a timer
            // that had already expired when the message came can no longer be cancelled.
            if (ec || self->phase_ != Phase::poll) return;
            // No message came, so the waiter is still registered and has to be taken out before
            // the answer.
            self->shared_->queue.forget(self->waiter_);
            self->finish_poll();
        });
    }

    void poll_woken() {
        // The timer or a close may have got in between the post and this call; answering again
        // would start a second write on the same stream.
        if (phase_ != Phase::poll) return;
        poll_timer_.cancel();
        finish_poll();
    }

    void finish_poll() {
        phase_ = Phase::answer;
        waiter_ = 0;
        // Stamped at the start of a poll and again at its end, so client_active still sees the
        // browser just after a long wait.
        shared_->touch_poll();
        // After a wait that ran out the list is empty, and the browser simply polls again from the
        // same position.
        answer(http::status::ok, shared_->queue.answer(after_));
    }

    void serve_asset(std::string_view path) {
        const AssetLookup& assets = shared_->options.assets;
        const std::string_view name = path == "/" ? "/index.html" : path;
        std::optional<RemoteAsset> found = assets ? assets(name) : std::nullopt;
        // Other assets go out as they are stored, compressed or not. The index page has to be
        // unpacked first, because the marker is inserted into its text.
        if (found && name != "/index.html") return send_asset(*found);
        if (!found) {
            // A route of the single-page application gets the application; a missing file does not.
            found = assets ? assets("/index.html") : std::nullopt;
            // A dot anywhere in the path marks it as a file: "/settings" gets the index page,
            // "/logo.png" gets 404.
            if (!found || path.find('.') != std::string_view::npos)
                return respond(http::status::not_found, "text/plain; charset=utf-8", std::string("not found"));
        }
        std::optional<std::string> page = found->gzipped
                                               ? gunzip(found->bytes)
                                               : std::string(reinterpret_cast<const char*>(found->bytes.data()),
                                                             found->bytes.size());
        // gunzip gives none for a damaged page, which is then answered like a missing one.
        if (!page) return respond(http::status::not_found, "text/plain; charset=utf-8", std::string("not found"));
        respond(http::status::ok, found->content_type, mark_index_page(*page));
    }

    void answer(http::status status, std::string json) { respond(status, kJson, std::move(json)); }

    void respond(http::status status, std::string_view type, std::string body) {
        // The response's body is a span that merely points at the text, so the string goes to the
        // heap and write holds it until the last byte is out.
        auto owned = std::make_shared<const std::string>(std::move(body));
        write(make_response(status, type, {owned->data(), owned->size()}, false), owned);
    }

    void send_asset(const RemoteAsset& asset) {
        // The response points straight at the asset's bytes and nothing holds them for it, so they
        // must stay valid until the write has ended.
        write(make_response(http::status::ok, asset.content_type,
                            {reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size()}, asset.gzipped),
              nullptr);
    }

    std::shared_ptr<Response> make_response(http::status status, std::string_view type, std::string_view body,
                                            bool gzipped) {
        auto res = std::make_shared<Response>(status, request().version());
        res->set(http::field::server, kServerName);
        res->set(http::field::content_type, beast::string_view(type.data(), type.size()));
        res->set(http::field::cache_control, "no-store");
        res->set("X-Content-Type-Options", "nosniff");
        res->set("Content-Security-Policy", "frame-ancestors 'none'");
        if (gzipped) res->set(http::field::content_encoding, "gzip");
        // The client's wish to keep the connection is overruled when part of its request was left
        // unread or the server is stopping.
        res->keep_alive(request().keep_alive() && !must_close_ && !shared_->stopping);
        // HEAD announces the length that a GET would have and sends no body.
        if (request().method() == http::verb::head) {
            res->content_length(body.size());
        } else {
            res->body() = {body.data(), body.size()};
            res->prepare_payload();
        }
        return res;
    }

    void refuse(http::status status, std::string_view text) {
        // A request may be refused before its body was read; those bytes would be taken for the
        // next request's head.
        must_close_ = true;
        answer(status, error_json(text));
    }

    // owned: the body's text when it is not an embedded asset; kept until written.
    void write(std::shared_ptr<Response> res, std::shared_ptr<const std::string> owned) {
        phase_ = Phase::answer;
        const bool close_after = !res->keep_alive();
        stream_.expires_after(limits().body_time);
        // async_write keeps references only, so the handler carries the response and its text
        // until the write has ended.
        http::async_write(stream_, *res,
                          [self = shared_from_this(), res, owned, close_after](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              // A stopping server ends at once rather than wait for the client.
                              if (close_after) return self->shared_->stopping ? self->close() : self->linger();
                              self->read_head();
                          });
    }

    // Our answer is out; reading what the client still sends until it hangs up keeps the
    // answer from being cut by a reset.
    void linger() {
        phase_ = Phase::done;
        beast::error_code ignored;
        // Closes the sending side alone: the client sees the end of the answer while its own data
        // can still be read.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Set once and not renewed by drain, so a client that keeps on sending is cut off after
        // two seconds.
        stream_.expires_after(kLingerTime);
        drain();
    }

    void drain() {
        // What arrives is thrown away. The end of the client's stream and the timeout both come in
        // as an error, which closes the connection.
        stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->drain();
        });
    }

    // May run more than once: closing the stream makes a pending read or write fail, and its
    // handler calls this again. By then waiter_ is 0 and errors are ignored.
    void close() {
        phase_ = Phase::done;
        poll_timer_.cancel();
        if (waiter_ != 0) shared_->queue.forget(waiter_);
        waiter_ = 0;
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    // Declared before poll_timer_, which is built from its executor. That executor is the
    // connection's strand, so timer and socket handlers never run at the same time.
    beast::tcp_stream stream_;
    net::steady_timer poll_timer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<RemoteShared> shared_;
    // Held for its destructor, which gives the place back. It comes after shared_ and is therefore
    // destroyed before it, while the counters still exist.
    const std::unique_ptr<ConnectionSlot> slot_;
    // The key of the lockout: connections from the same address share one count of wrong PINs.
    const std::string peer_;
    // Touched only on the connection's strand.
    Phase phase_ = Phase::head;
    bool must_close_ = false;
    std::uint64_t after_ = 0;
    std::uint64_t waiter_ = 0;
    std::array<char, 4096> scratch_{};
};

struct RemoteServer::Running {
    // Declared first and so destroyed last, after the acceptor and the timer that work on it. The
    // 1 tells Asio that a single thread runs it.
    net::io_context io{1};
    tcp::acceptor acceptor{net::make_strand(io)};
    net::steady_timer retry{acceptor.get_executor()};
    std::shared_ptr<RemoteShared> shared;
    std::thread thread;
    // Ready when the thread's loop has ended. stop can wait on it with a time limit, which a
    // thread's join does not offer.
    std::future<void> ended;
    bool stopped = false;

    void accept() {
        // Each socket is accepted onto a strand of its own, which its session then uses for
        // everything.
        acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
            // The acceptor was closed by stop: not accepting again lets the loop run out of work.
            if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
            if (ec) {
                // Out of descriptors, most likely: try again shortly rather than spin.
                retry.expires_after(std::chrono::milliseconds(100));
                retry.async_wait([this](beast::error_code wait) {
                    if (!wait) accept();
                });
                return;
            }
            // A failure over one connection must not keep the next accept below from being
            // started.
            try {
                take(std::move(socket));
            } catch (...) {
                log_panic("remote accept");
            }
            accept();
        });
    }

    void take(tcp::socket socket) {
        beast::error_code ec;
        const tcp::endpoint remote = socket.remote_endpoint(ec);
        // The address cannot be read when the client has already gone. Returning destroys the
        // socket, which closes it.
        if (ec || !remote.address().is_v4()) return;
        net::ip::address_v4 peer = remote.address().to_v4();
        // The replacement takes effect before the checks, so the source rule, the limits and the
        // lockout all see the replaced address.
        if (shared->options.peer) peer = shared->options.peer(peer);
        if (!source_allowed(peer)) {
            std::make_shared<Refusal>(std::move(socket), http::status::forbidden,
                                      error_json("The remote screen answers the home network only."))
                ->run();
            return;
        }
        auto slot = admit(*shared, peer.to_uint());
        if (!slot) {
            std::make_shared<Refusal>(std::move(socket), http::status::service_unavailable,
                                      error_json("Too many connections. Try again in a moment."))
                ->run();
            return;
        }
        std::make_shared<Session>(std::move(socket), shared, std::move(slot), peer.to_string())->start();
    }
};

RemoteServer::RemoteServer(std::unique_ptr<Running> running) : running_(std::move(running)) {}

RemoteServer::~RemoteServer() {
    stop();
}

std::uint16_t RemoteServer::port() const {
    return running_->shared->port;
}

void RemoteServer::push(std::string json) {
    running_->shared->queue.push(std::move(json));
}

bool RemoteServer::client_active() const {
    const RemoteShared& shared = *running_->shared;
    const std::int64_t last = shared.last_poll_ms;
    // 0 means that no browser has polled since the start.
    if (last == 0) return false;
    // When the system clock was set back the age would be negative; it then counts as 0, so the
    // browser is taken as active.
    return std::max<std::int64_t>(shared.options.clocks.system_ms() - last, 0) <= kActiveMs;
}

void RemoteServer::stop() {
    Running& r = *running_;
    // The destructor calls stop again after an explicit one; a second join of the same thread
    // would throw.
    if (r.stopped) return;
    r.stopped = true;
    // Set before the queue wakes the polls, so that their last answers are built without
    // keep-alive and the connections close after them.
    r.shared->stopping = true;
    r.shared->queue.stop();
    // The acceptor is used on its own strand, hence the post. Capturing r by reference holds
    // because stop does not return before the thread is joined.
    net::post(r.acceptor.get_executor(), [&r] {
        beast::error_code ignored;
        r.acceptor.close(ignored);
        r.retry.cancel();
        // Declared outside the locked block so the pointers are let go after the mutex: if one is
        // the last owner, ~Session locks the same mutex and would block for ever.
        std::vector<std::shared_ptr<Session>> open;
        {
            std::lock_guard lock(r.shared->mutex);
            for (auto& [raw, weak] : r.shared->sessions)
                if (auto session = weak.lock()) open.push_back(std::move(session));
        }
        for (auto& session : open) session->end_if_reading();
    });
    // Answers being written get a moment; whatever is still open then is cut.
    if (r.ended.wait_for(r.shared->options.limits.stop_grace) != std::future_status::ready) r.io.stop();
    // The loop ends by itself once no handler is pending, or through io.stop() when the grace time
    // has run out.
    r.thread.join();
}

Result<std::unique_ptr<RemoteServer>> start_remote_server(RemoteOptions options) {
    // Trimmed before it is measured, so spaces around a short PIN do not help it reach four
    // characters.
    options.pin = trimmed_pin(options.pin);
    if (utf8_length(options.pin) < 4)
        return Error{ErrorCode::invalid_argument, "Choose a PIN of at least 4 characters."};
    if (options.machine_name.empty()) options.machine_name = machine_name_or_host();
    auto running = std::make_unique<RemoteServer::Running>();
    beast::error_code ec;
    // Every step below runs only while ec is clear, so the first failure skips the rest and is the
    // one reported.
    const net::ip::address_v4 address = net::ip::make_address_v4(options.address, ec);
    const std::uint16_t port = options.port;
    tcp::acceptor& a = running->acceptor;
    if (!ec) a.open(tcp::v4(), ec);
    // Not inherited by the programs the back end starts, which could otherwise keep the port.
    if (!ec) ::fcntl(a.native_handle(), F_SETFD, FD_CLOEXEC);
    // Lets a restarted server take the port again while connections of the previous run are still
    // in TIME_WAIT.
    if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) a.bind({address, port}, ec);
    if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return Error{ErrorCode::io, fmt::format("Could not listen on port {}: {}", port, ec.message())};
    running->shared = std::make_shared<RemoteShared>(std::move(options));
    // Read back from the socket because port 0 lets the system choose one; the Host check needs
    // the real number.
    running->shared->port = a.local_endpoint().port();
    // Started before the thread: io.run() returns at once when there is no work, and the server
    // would end before its first connection.
    running->accept();
    std::promise<void> ended;
    running->ended = ended.get_future();
    // The reference to io, like the this pointer in accept, stays good after the move below:
    // Running lives on the heap and only its owner changes.
    running->thread = std::thread([&io = running->io, ended = std::move(ended)]() mutable {
        // A handler's failure is logged and the loop goes on: the server must outlive bad clients.
        while (true) {
            try {
                // Returns normally when the work has run out or io.stop() was called. After an
                // exception it can simply be called again and goes on with the remaining handlers.
                io.run();
                break;
            } catch (...) {
                log_panic("remote server");
            }
        }
        ended.set_value();
    });
    return std::make_unique<RemoteServer>(std::move(running));
}

}  // namespace wyr::remote
