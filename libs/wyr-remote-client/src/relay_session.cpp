// The relay task: the reconnect loop and one WebSocket session over TLS, on an io_context of its
// own. Every wait is asynchronous; the state's mutex is never held across one.
#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without including it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/crypto.h>
#include <openssl/x509v3.h>

#include "wyr/redact.hpp"
#include "wyr/remote/decoder.hpp"
#include "wyr/remote/protocol_constants.hpp"

namespace wyr::remote {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::awaitable;
using asio::use_awaitable;
using Stream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
using Reason = std::optional<std::string>;

// What a connection needs from the relay's URL. host has no brackets around an IPv6 address, and
// target is the path with its leading slash.
struct RelayAddress {
    std::string host;
    std::string port;
    std::string target;
};

// Splits the URL by hand. What follows the scheme in "host:8443/ws" gives host, 8443 and /ws,
// while "host" alone gives port 443 and target "/". The scheme is compared case-sensitively.
Result<RelayAddress> parse_relay_url(std::string_view url) {
    constexpr std::string_view kSecure = "wss://";
    if (url.substr(0, 5) == "ws://") {
        return Error{ErrorCode::invalid_argument, "the relay address must use wss://"};
    }
    if (url.substr(0, kSecure.size()) != kSecure) {
        return Error{ErrorCode::invalid_argument, "the relay address must be a wss:// address"};
    }
    url.remove_prefix(kSecure.size());
    const std::size_t slash = url.find('/');
    RelayAddress address{std::string(url.substr(0, slash)), "443",
                         slash == std::string_view::npos ? "/" : std::string(url.substr(slash))};
    // An IPv6 address is full of colons, so the bracketed form is handled before the search for a
    // port colon.
    if (address.host.starts_with('[')) {
        const std::size_t close = address.host.find(']');
        if (close == std::string::npos) return Error{ErrorCode::invalid_argument, "the relay address is malformed"};
        // The port is cut out before the host is shortened, because close is an index into the
        // bracketed text.
        if (close + 1 < address.host.size() && address.host[close + 1] == ':') address.port = address.host.substr(close + 2);
        address.host = address.host.substr(1, close - 1);
    } else if (const std::size_t colon = address.host.rfind(':'); colon != std::string::npos) {
        address.port = address.host.substr(colon + 1);
        address.host.resize(colon);
    }
    // A colon with nothing behind it leaves the port empty and is refused; it does not fall back
    // to 443.
    if (address.host.empty() || address.port.empty()) {
        return Error{ErrorCode::invalid_argument, "the relay address is malformed"};
    }
    return address;
}

// Parses the text only and does no name lookup.
bool is_ip_address(const std::string& host) {
    beast::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// Checks the relay's certificate against its host name or address, and names the host (SNI).
bool expect_host(Stream& ws, const std::string& host) {
    // Must run before the TLS handshake, since OpenSSL compares the certificate with these
    // settings during it. An address is matched against the certificate's IP entries and gets no
    // SNI, which is defined for host names only.
    SSL* ssl = ws.next_layer().native_handle();
    if (is_ip_address(host)) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
}

// The forms in which the other side's leaving shows up: a WebSocket close, the end of the stream,
// TLS cut off without its closing message, or a reset. Callers turn them into one plain reason.
bool connection_ended(const beast::error_code& ec) {
    return ec == websocket::error::closed || ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
           ec == asio::error::connection_reset;
}

std::string opening_failure(const beast::error_code& ec) {
    if (ec == beast::error::timeout) return "connect timed out";
    return "connect failed: " + ec.message();
}

// One finished read, handed from the reader coroutine to the main loop. A failed read travels the
// same way, with ec set, so that the main loop alone decides when the session ends.
struct Inbound {
    beast::error_code ec;
    bool text = false;
    std::string data;
};

}  // namespace

// All that the relay thread works on. The handle's methods reach into it under the mutex or by
// posting to io.
struct RelayClient::Task {
    explicit Task(RelayConfig config)
        : timings(config.timings), state(make_client_state(config, wall_clock_ms())) {}

    RelayTimings timings;
    // Guards state, messages and dropped_frames: the handle's callers and the relay task share
    // them.
    std::mutex mutex;
    RelayClientState state;
    // Plaintext messages, oldest first, waiting for next_frames to seal them.
    std::deque<std::string> messages;
    std::size_t dropped_frames = 0;
    BoundedQueue<ClientEvent> events{kMaxQueuedEvents};
    BoundedQueue<PhoneCommand> commands{kMaxQueuedCommands};
    // Declared after the state and the queues and so destroyed before them, along with any
    // coroutines that stop() left suspended.
    asio::io_context io;
    // The running session's wake-up, only touched on the io_context's thread.
    std::function<void()> wake_session;

    // Messages wait as plaintext and are sealed when written, so that every frame on the wire
    // carries a higher seq than the one before it, the status pushes of the session included.
    void queue_message(std::string_view message) {
        // The caller holds the mutex. A full queue keeps what it has and drops the new message,
        // counting it.
        if (messages.size() >= kMaxQueuedFrames) {
            ++dropped_frames;
            return;
        }
        messages.emplace_back(message);
    }

    template <class E>
    void event(E e) {
        events.push(ClientEvent{std::move(e)});
    }

    // An error from the wait is redirected into ec and ignored, so a cancelled sleep ends early
    // instead of throwing.
    awaitable<void> sleep(std::chrono::milliseconds duration) {
        asio::steady_timer timer(co_await asio::this_coro::executor, duration);
        beast::error_code ec;
        co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
    }

    // Runs until the io_context is stopped: wait for a token, hold one session, report its end,
    // pause, start over.
    awaitable<void> run_loop() {
        std::uint32_t failures = 0;
        for (;;) {
            for (;;) {
                {
                    const std::lock_guard lock(mutex);
                    // The token is polled because set_account_token does not wake this coroutine.
                    // The break also releases the lock, so the session starts without it.
                    if (!state.account_token.empty()) break;
                    messages.clear();
                }
                co_await sleep(timings.token_poll);
            }
            const auto started = SteadyClock::now();
            const Reason reason = co_await run_session();
            {
                const std::lock_guard lock(mutex);
                // Cleared before the queue is emptied below: publish_to_phones checks this flag
                // under the same mutex, so nothing from the ended session can slip in after the
                // clear.
                state.connected = false;
                state.peer_online = false;
            }
            // Sent for every attempt, also when the connection was never opened.
            event(ClientEvent::Disconnected{reason.value_or("closed")});
            // The length of the session goes into the count, and the count sets the delay before
            // the next attempt.
            failures = next_failure_count(
                failures, std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started), timings);
            {
                const std::lock_guard lock(mutex);
                messages.clear();
            }
            co_await sleep(reconnect_delay(failures, timings));
        }
    }

    // The next queued message, sealed for every phone; none when nothing waits.
    std::optional<std::vector<std::string>> next_frames() {
        const std::lock_guard lock(mutex);
        if (messages.empty()) return std::nullopt;
        std::vector<std::string> sealed = seal_for_all_phones(state, messages.front());
        messages.pop_front();
        return sealed;
    }

    // Beast allows one write at a time on a stream. That holds because each write is awaited in
    // the session's main coroutine, while the reader coroutine only reads. text must stay alive
    // until the write completes.
    awaitable<bool> write(Stream& ws, const std::string& text, beast::error_code& ec) {
        co_await ws.async_write(asio::buffer(text), asio::redirect_error(use_awaitable, ec));
        co_return !ec;
    }

    // The cached status, sealed for every phone, written straight to the connection.
    awaitable<void> send_frames(Stream& ws) {
        std::vector<std::string> sealed;
        {
            // The frames are sealed into a local list so that the lock is gone before the first
            // write suspends.
            const std::lock_guard lock(mutex);
            if (state.cached_status && state.peer_online) sealed = seal_for_all_phones(state, *state.cached_status);
        }
        for (const std::string& frame : sealed) {
            // A failed write is not reported from here; it is left to the main loop, whose own
            // reads and writes end the session.
            beast::error_code ec;
            co_await write(ws, frame, ec);
        }
    }

    // Answers go out before the events are raised, so a pairing reply has been tried by the time
    // Paired is seen. The result is taken by value because a coroutine must own what it uses after
    // a suspension.
    awaitable<void> deliver(Stream& ws, InboundResult result) {
        for (const std::string& frame : result.outgoing) {
            beast::error_code ec;
            co_await write(ws, frame, ec);
        }
        if (result.paired_record) event(ClientEvent::Paired{std::move(*result.paired_record)});
        if (result.phone_command) commands.push(std::move(*result.phone_command));
    }

    // One envelope received while linked.
    awaitable<void> act_on(Stream& ws, const Envelope& envelope) {
        switch (envelope.kind) {
            case EnvelopeKind::peer_online: {
                {
                    const std::lock_guard lock(mutex);
                    // Set before send_frames runs, which checks this flag and would otherwise send
                    // nothing.
                    state.peer_online = true;
                }
                event(ClientEvent::PeerOnline{});
                co_await send_frames(ws);
                break;
            }
            case EnvelopeKind::peer_offline: {
                const std::lock_guard lock(mutex);
                // From here on publish_to_phones stops queueing, though it goes on caching the
                // status.
                state.peer_online = false;
                event(ClientEvent::PeerOffline{});
                break;
            }
            case EnvelopeKind::data: {
                InboundResult result;
                {
                    const std::lock_guard lock(mutex);
                    // The result is carried out of the locked block, as deliver suspends while it
                    // writes.
                    result = open_phone_data(state, envelope, SteadyClock::now());
                }
                co_await deliver(ws, std::move(result));
                break;
            }
            case EnvelopeKind::pair: {
                // The size is checked first, so that payload[0] exists when the layout byte is
                // compared. A request that is too short or of another layout is ignored.
                if (envelope.payload.size() < kPairingHeaderBytes + 1 || envelope.payload[0] != kPairingLayout) break;
                InboundResult result;
                {
                    const std::lock_guard lock(mutex);
                    result = handle_pair_request(state, envelope, SteadyClock::now());
                }
                co_await deliver(ws, std::move(result));
                break;
            }
            // An error inside a linked session is passed on as an event and does not end the
            // session; in greet it does.
            case EnvelopeKind::error: event(ClientEvent::RelayError{error_text(envelope.payload)}); break;
            case EnvelopeKind::control_state: {
                auto control = parse_control_state(envelope.payload);
                if (control.ok()) event(ClientEvent::ControlChanged{control.value().controller_app_device_id});
                break;
            }
            case EnvelopeKind::halt:
                // The relay's own halt becomes the same JSON as a phone's halt_tx, with cmd_id 0,
                // so it reaches the consumer through the same queue. Its source tells the two
                // apart.
                commands.push(PhoneCommand{CommandSource::relay, "", {{"type", "halt_tx"}, {"cmd_id", 0}}});
                break;
            default: break;
        }
    }

    // Returns the reason for a failure, or nullopt once the WebSocket is open. The order is fixed:
    // lookup, TCP, host check, TLS, WebSocket.
    awaitable<Reason> open(Stream& ws, const RelayAddress& address) {
        auto& tcp = beast::get_lowest_layer(ws);
        beast::error_code ec;
        // One deadline is set for the connection steps together and counts from before the lookup.
        // With a limit of 10 seconds, 4 spent on TCP leave at most 6 for both handshakes.
        tcp.expires_after(timings.connect_limit);
        asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
        const auto endpoints =
            co_await resolver.async_resolve(address.host, address.port, asio::redirect_error(use_awaitable, ec));
        if (ec) co_return opening_failure(ec);
        co_await tcp.async_connect(endpoints, asio::redirect_error(use_awaitable, ec));
        if (ec) co_return opening_failure(ec);
        if (!expect_host(ws, address.host)) co_return "connect failed: the relay's host name is not usable";
        co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client,
                                                 asio::redirect_error(use_awaitable, ec));
        if (ec) co_return opening_failure(ec);
        co_await ws.async_handshake(address.host + ":" + address.port, address.target,
                                    asio::redirect_error(use_awaitable, ec));
        if (ec) co_return opening_failure(ec);
        // The deadline would otherwise stay armed and cut off later reads and writes.
        tcp.expires_never();
        co_return std::nullopt;
    }

    // The hello and the relay's first answer; none once the welcome is accepted.
    awaitable<Reason> greet(Stream& ws, const std::string& token, const std::string& device_id) {
        beast::error_code ec;
        if (!co_await write(ws, encode_hello("decoder", token, device_id), ec)) co_return ec.message();
        bool control_first = false;
        // Control frames do not complete a read, so a ping sent ahead of the answer would go
        // unnoticed. Here it cancels the read, and the flag records why.
        ws.control_callback([&](websocket::frame_type, beast::string_view) {
            control_first = true;
            beast::get_lowest_layer(ws).cancel();
        });
        beast::get_lowest_layer(ws).expires_after(timings.hello_limit);
        beast::flat_buffer buffer;
        co_await ws.async_read(buffer, asio::redirect_error(use_awaitable, ec));
        // The callback refers to the local control_first, so it has to be removed before this
        // coroutine returns.
        ws.control_callback();
        beast::get_lowest_layer(ws).expires_never();
        // Tested before ec, because the cancelled read also leaves an error there, which would
        // hide the real reason.
        if (control_first) co_return "unexpected reply to hello";
        if (ec == beast::error::timeout) co_return "no reply to hello";
        if (connection_ended(ec)) co_return "closed during hello";
        if (ec) co_return ec.message();
        if (!ws.got_text()) co_return "unexpected reply to hello";
        const auto envelope = parse_envelope(beast::buffers_to_string(buffer.data()));
        if (!envelope.ok()) co_return "bad reply to hello";
        if (envelope.value().kind == EnvelopeKind::error) {
            std::string text = error_text(envelope.value().payload);
            // The text goes out twice: here as RelayError and, being returned as the reason, later
            // in Disconnected.
            event(ClientEvent::RelayError{text});
            co_return text;
        }
        if (envelope.value().kind != EnvelopeKind::welcome) co_return "unexpected reply to hello";
        const auto welcome = parse_welcome_info(envelope.value().payload);
        if (!welcome.ok()) co_return welcome.error().text;
        {
            const std::lock_guard lock(mutex);
            // From this point publish_to_phones may queue messages, provided that a phone is
            // online and has keys. They wait until linked() starts.
            state.connected = true;
            state.peer_online = welcome.value().peer_online;
        }
        event(ClientEvent::Connected{});
        event(ClientEvent::ControlChanged{welcome.value().controller_app_device_id});
        co_return std::nullopt;
    }

    awaitable<Reason> run_session() {
        // Copied under the lock, because set_account_token may wipe and replace the stored token
        // during the session. A new token is used from the next session on.
        std::string url, token, device_id;
        {
            const std::lock_guard lock(mutex);
            url = state.relay_url;
            token = state.account_token;
            device_id = state.device_id;
        }
        const auto address = parse_relay_url(url);
        if (!address.ok()) co_return "connect failed: " + address.error().text;
        // Declared before the stream that uses it, so it is destroyed after it.
        asio::ssl::context tls(asio::ssl::context::tls_client);
        // The system's authorities, or the bundle SSL_CERT_FILE names; verification stays on.
        tls.set_default_verify_paths();
        tls.set_verify_mode(asio::ssl::verify_peer);
        const auto executor = co_await asio::this_coro::executor;
        Stream ws(executor, tls);
        // A longer message fails the read, which ends the session.
        ws.read_message_max(kMaxRelayMessageBytes);
        ws.text(true);
        // A reason that holds text means failure, so the condition is true when the step went
        // wrong.
        if (Reason failed = co_await open(ws, address.value())) co_return failed;
        if (Reason failed = co_await greet(ws, token, device_id)) co_return failed;
        co_await send_frames(ws);
        co_return co_await linked(ws, device_id);
    }

    // The main loop of a linked session.
    awaitable<Reason> linked(Stream& ws, const std::string& device_id) {
        const auto executor = co_await asio::this_coro::executor;
        // wake and reader_gate serve as signals, not clocks: they are set to the end of time, and
        // cancelling them resumes whoever waits.
        asio::steady_timer wake(executor), reader_gate(executor), ping_timer(executor);
        std::deque<Inbound> inbound;
        int ticks = 1;  // the first tick falls at once
        bool ended = false, reader_done = false, ticker_done = false;
        auto last_received = SteadyClock::now();
        // A pong answering our ping arrives as a control frame and not as a message, so it has to
        // count as a sign of life here.
        ws.control_callback([&](websocket::frame_type, beast::string_view) { last_received = SteadyClock::now(); });
        // publish_to_phones posts a call to this. A message queued before this line is not lost,
        // as the loop looks at the queue before it first sleeps.
        wake_session = [&] { wake.cancel(); };

        asio::co_spawn(
            executor,
            [&]() -> awaitable<void> {
                while (!ended) {
                    beast::flat_buffer buffer;
                    beast::error_code ec;
                    co_await ws.async_read(buffer, asio::redirect_error(use_awaitable, ec));
                    // Pushed on failure too: the main loop learns from this entry that the
                    // connection is gone.
                    inbound.push_back({ec, ws.got_text(), beast::buffers_to_string(buffer.data())});
                    wake.cancel();
                    if (ec) break;
                    // One message at a time: the next is read once this one is served.
                    while (!inbound.empty() && !ended) {
                        // Holds the reader back until the main loop has taken the message, so that
                        // a fast relay cannot pile up messages in memory.
                        reader_gate.expires_at(SteadyClock::time_point::max());
                        co_await reader_gate.async_wait(asio::redirect_error(use_awaitable, ec));
                    }
                }
                reader_done = true;
                wake.cancel();
            },
            asio::detached);
        asio::co_spawn(
            executor,
            [&]() -> awaitable<void> {
                while (!ended) {
                    beast::error_code ec;
                    ping_timer.expires_after(timings.ping_period);
                    co_await ping_timer.async_wait(asio::redirect_error(use_awaitable, ec));
                    if (ec || ended) break;
                    // Counted rather than flagged: if the loop is busy for two periods, two pings
                    // follow.
                    ++ticks;
                    wake.cancel();
                }
                ticker_done = true;
                wake.cancel();
            },
            asio::detached);

        Reason reason;
        // Each pass does one thing and then looks again, in a fixed order: received messages,
        // queued messages, pings, sleep.
        while (!reason) {
            beast::error_code ec;
            if (!inbound.empty()) {
                Inbound message = std::move(inbound.front());
                inbound.pop_front();
                // Opened as soon as the message is taken, so the next read can run while this one
                // is acted on. Beast handles control frames during a read, so this also keeps
                // pongs coming in.
                reader_gate.cancel();
                if (connection_ended(message.ec)) {
                    reason = "relay closed the connection";
                } else if (message.ec) {
                    reason = message.ec.message();
                } else {
                    // Anything received counts as a sign of life, even binary or unreadable
                    // messages, which are otherwise skipped without ending the session.
                    last_received = SteadyClock::now();
                    auto envelope = message.text ? parse_envelope(message.data) : Result<Envelope>(Error{});
                    if (envelope.ok()) co_await act_on(ws, envelope.value());
                }
            } else if (const auto frames = next_frames()) {
                for (const std::string& frame : *frames) {
                    // The first failed write ends the session, and the remaining frames of this
                    // message are dropped.
                    if (!co_await write(ws, frame, ec)) {
                        reason = ec.message();
                        break;
                    }
                }
            } else if (ticks > 0) {
                --ticks;
                // Silence is checked only on a tick. With a period of 20 seconds and a limit of
                // 50, a relay last heard at 0 passes at 20 and 40 and is given up at 60.
                if (SteadyClock::now() - last_received > timings.silence_limit) {
                    reason = "relay stopped answering";
                } else if (!co_await write(ws, encode_envelope(EnvelopeKind::ping, device_id, 0, {}, {}), ec)) {
                    reason = ec.message();
                }
            } else {
                // Nothing can arrive unseen between the checks above and this wait: both helpers
                // and the posted wake-up run on this same thread, so they get their turn only once
                // the loop is suspended.
                wake.expires_at(SteadyClock::time_point::max());
                co_await wake.async_wait(asio::redirect_error(use_awaitable, ec));
            }
        }

        // Set before the cancellations, so that the helpers see it when they resume and leave
        // their loops instead of waiting again.
        ended = true;
        // Both this and the control callback refer to locals of this function and must be gone
        // before it returns.
        wake_session = nullptr;
        ws.control_callback();
        ping_timer.cancel();
        reader_gate.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        // Closing the socket makes a pending read complete with an error, without which the reader
        // would never finish.
        beast::get_lowest_layer(ws).close();
        // Both helpers set their flag and then cancel wake. Returning earlier would leave them
        // with references to destroyed locals.
        while (!reader_done || !ticker_done) {
            wake.expires_at(SteadyClock::time_point::max());
            co_await wake.async_wait(asio::redirect_error(use_awaitable, ignored));
        }
        co_return reason;
    }
};

// The coroutine is spawned before the thread starts, because io.run() returns at once when it
// finds no work. The thread may hold a bare pointer, as stop() joins it before task_ is released.
RelayClient::RelayClient(RelayConfig config) : task_(std::make_shared<Task>(std::move(config))) {
    asio::co_spawn(task_->io, task_->run_loop(), asio::detached);
    thread_ = std::thread([task = task_.get()] { task->io.run(); });
}

RelayClient::~RelayClient() {
    stop();
}

// Abandons the session wherever it is suspended, without a closing handshake. The queues are
// closed after the join, when the relay task can no longer push. A second call finds no thread to
// join. It must not be called on the relay thread, which cannot join itself.
void RelayClient::stop() {
    task_->io.stop();
    if (thread_.joinable()) thread_.join();
    task_->events.close();
    task_->commands.close();
}

std::optional<PairingOffer> RelayClient::open_pairing_window(SteadyClock::duration ttl) {
    const std::lock_guard lock(task_->mutex);
    // The qualified name is needed: inside this class the plain one finds the member and not the
    // free function.
    return remote::open_pairing_window(task_->state, ttl, SteadyClock::now());
}

// Waiting messages are still plaintext, so they are sealed later against the keys that remain
// then.
void RelayClient::remove_phone_keys(std::string_view app_device_id) {
    const std::lock_guard lock(task_->mutex);
    std::erase_if(task_->state.phone_keys,
                  [&](const PhoneKeys& keys) { return keys.record.app_device_id == app_device_id; });
}

void RelayClient::set_account_token(std::string token) {
    // Registered before the token is stored, where the relay task can pick it up.
    register_known_secret(token);
    const std::lock_guard lock(task_->mutex);
    std::string& old = task_->state.account_token;
    // Wiped by hand, since std::string leaves its old bytes in memory when the buffer is freed or
    // replaced. It has to come before the assignment.
    OPENSSL_cleanse(old.data(), old.size());
    old = std::move(token);
}

// Can be called from any thread. A status is kept even while offline, and send_frames delivers the
// latest one when a phone comes online; any other message is dropped if nobody can receive it.
void RelayClient::publish_to_phones(std::string_view message_json, bool is_status) {
    {
        const std::lock_guard lock(task_->mutex);
        RelayClientState& state = task_->state;
        if (is_status) state.cached_status = std::string(message_json);
        if (!state.connected || !state.peer_online || state.phone_keys.empty()) return;
        task_->queue_message(message_json);
    }
    // wake_session belongs to the io_context's thread, so the call is posted there. It is empty
    // between sessions, hence the test.
    asio::post(task_->io, [task = task_.get()] {
        if (task->wake_session) task->wake_session();
    });
}

// The queue belongs to the client, so the reference is good only as long as the client lives.
// stop() closes the queue.
BoundedQueue<ClientEvent>& RelayClient::events() {
    return task_->events;
}

BoundedQueue<PhoneCommand>& RelayClient::commands() {
    return task_->commands;
}

// Runs f with the mutex held. f must not call the client's locking methods, as the mutex is not
// recursive, and should be short, because the relay task waits for the same lock.
void RelayClient::with_state(const std::function<void(RelayClientState&)>& f) {
    const std::lock_guard lock(task_->mutex);
    f(task_->state);
}

// Counts messages turned away by a full queue since the client was built, not sealed frames.
// Messages dropped for want of a link are not included.
std::size_t RelayClient::dropped_frames() const {
    const std::lock_guard lock(task_->mutex);
    return task_->dropped_frames;
}

}  // namespace wyr::remote
