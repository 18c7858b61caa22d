/*
 * Keeps WSJT-X peers informed over UDP and passes their Reply and Halt Tx requests on as events.
 * Callers report options, slots, decodes and contacts, while a background thread sends heartbeats,
 * polls the rig's dial and receives. mutex_ guards the state both sides share; methods that queue
 * datagrams fill a Sends list under it and send after releasing it, so a slow send does not hold
 * up the others. No socket exists until options_changed() is called with `udp` on, and after
 * close() that call lets the socket go instead of binding one.
 */
#include "wsjtx_output.hpp"

#include <cmath>
#include <utility>

#include "applog.hpp"
#include "wyr/wire/wsjtx_protocol.hpp"

namespace wyr {
namespace {

// Also the length of the thread's wait when it has no socket, so it bounds how late a changed dial
// is noticed in either case.
constexpr auto kReceiveTimeout = std::chrono::milliseconds(500);
// A datagram of 2049 bytes or more is dropped by receive(), not cut short.
constexpr std::size_t kReceiveCapacity = 2048;

// Stands in where no output is wanted, so that callers can report events without testing for one.
class SilentWsjtxOutput final : public WsjtxOutput {
public:
    void options_changed(const DecoderOpts&) override {}
    void slot_started(const DecoderOpts&) override {}
    void decode(const DecoderOpts&, const DecodeEvent&, bool) override {}
    void slot_finished(const DecoderOpts&) override {}
};

// A socket serves `targets` when it can reach them: one bound to every interface always, one
// bound to loopback only when they all are on this machine.
bool serves(const UdpSocket& socket, const std::vector<std::string>& targets) {
    return !socket.loopback_only() || all_loopback(targets);
}

std::shared_ptr<UdpSocket> bind_for(const std::vector<std::string>& targets) {
    // An empty list counts as loopback and gets the narrower bind. A failure is logged and comes
    // back as null, which callers have to check.
    auto bound = UdpSocket::bind(all_loopback(targets), kReceiveTimeout);
    if (!bound.ok()) {
        program_log_line("rx", "WSJT-X output: cannot bind a UDP socket: " + bound.error().text);
        return nullptr;
    }
    return bound.value();
}

nlohmann::json reply_payload(const wire::WsjtxReplyBody& r) {
    nlohmann::json payload;
    payload["message"] = r.message;
    payload["df"] = r.df;
    payload["snr"] = r.snr;
    // JSON has no number for NaN or infinity, so such a time offset goes out as null.
    payload["dt"] = std::isfinite(r.dt) ? nlohmann::json(r.dt) : nlohmann::json(nullptr);
    payload["ms_since_midnight"] = r.time_ms;
    return payload;
}

}  // namespace

std::shared_ptr<WsjtxOutput> silent_wsjtx_output() {
    return std::make_shared<SilentWsjtxOutput>();
}

UdpWsjtxOutput::UdpWsjtxOutput(EventSink& events, RigDial rig_dial, std::chrono::milliseconds heartbeat_interval)
    : events_(events), rig_dial_(std::move(rig_dial)), heartbeat_interval_(heartbeat_interval) {
    opts_ = default_decoder_opts();
    targets_ = udp_targets(opts_);
    // Started in the body, when every member is already constructed, because run() uses them at
    // once. An exception leaving the thread function would end the process, hence the catch.
    thread_ = std::thread([this] {
        try {
            run();
        } catch (...) {
            log_panic("WSJT-X output");
        }
    });
}

UdpWsjtxOutput::~UdpWsjtxOutput() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that run() cannot miss it between testing its wait condition and
        // going to sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    // The notification ends only the wait without a socket; a receive() in progress runs until a
    // datagram or its time-out. No Close is sent from here; that is close()'s part.
    thread_.join();
}

void UdpWsjtxOutput::send_all(const Sends& sends) {
    // Each Send shares ownership of its socket, so a datagram still leaves through a socket that
    // the object has meanwhile replaced.
    for (const Send& send : sends) udp_send_all(*send.socket, send.datagram, send.targets);
}

// The caller holds mutex_, has a socket, and has already stored the new options and targets. The
// status is remembered so that status_if_changed_locked() does not repeat it.
void UdpWsjtxOutput::greet_locked(Sends& sends) {
    last_status_ = status_datagram(opts_, tx_, false, rig_dial_hz_);
    sends.push_back({socket_, heartbeat_datagram(opts_), targets_});
    sends.push_back({socket_, last_status_, targets_});
    next_heartbeat_ = Clock::now() + heartbeat_interval_;
}

void UdpWsjtxOutput::status_if_changed_locked(Sends& sends) {
    if (!socket_ || !opts_.udp || closed_) return;
    wire::WsjtxBytes status = status_datagram(opts_, tx_, false, rig_dial_hz_);
    // The encoded bytes are compared, so any field that reaches the peers counts as a change and
    // nothing else does.
    if (status == last_status_) return;
    last_status_ = status;
    sends.push_back({socket_, std::move(status), targets_});
}

void UdpWsjtxOutput::options_changed(const DecoderOpts& opts) {
    Sends sends;
    {
        std::lock_guard lock(mutex_);
        const bool was_on = opts_.udp && socket_ != nullptr && !closed_;
        const std::vector<std::string> targets = udp_targets(opts);
        // Peers know a client by its id at their own address: another id or other targets
        // are a client leaving and a new one arriving.
        const bool same_audience = targets == targets_ && opts.udp_id == opts_.udp_id;
        // Built before opts_ and targets_ are replaced: the Close has to carry the old id to the
        // old peers.
        if (was_on && (!opts.udp || !same_audience)) sends.push_back({socket_, close_datagram(opts_), targets_});
        opts_ = opts;
        targets_ = targets;
        if (!opts.udp || closed_) {
            socket_.reset();
            peers_.clear();
        } else {
            // A socket bound to every interface is kept when the targets become local; a loopback
            // one is replaced once a target lies elsewhere. If binding fails, socket_ is null and
            // the next call tries again, then greets since was_on is false.
            if (!socket_ || !serves(*socket_, targets_)) socket_ = bind_for(targets_);
            peers_ = target_endpoints(targets_);
            if (socket_ && (!was_on || !same_audience)) {
                greet_locked(sends);
            } else {
                status_if_changed_locked(sends);
            }
        }
    }
    // A thread waiting without a socket can start receiving at once.
    wake_.notify_all();
    send_all(sends);
}

void UdpWsjtxOutput::slot_started(const DecoderOpts& opts) {
    Sends sends;
    {
        std::lock_guard lock(mutex_);
        if (!opts.udp || !socket_ || closed_) return;
        // Id and targets come from the slot's own options, which may differ from opts_; the
        // socket, transmit state and dial are the object's.
        sends.push_back({socket_, heartbeat_datagram(opts), udp_targets(opts)});
        sends.push_back({socket_, status_datagram(opts, tx_, true, rig_dial_hz_), udp_targets(opts)});
        // The heartbeat just queued counts as the regular one, so the thread's next is a full
        // interval away.
        next_heartbeat_ = Clock::now() + heartbeat_interval_;
    }
    send_all(sends);
}

void UdpWsjtxOutput::decode(const DecoderOpts& opts, const DecodeEvent& event, bool off_air) {
    // The copy keeps the socket open during the send even if options_changed() drops it.
    const std::shared_ptr<UdpSocket> socket = opts.udp ? this->socket() : nullptr;
    if (socket) udp_send_all(*socket, decode_datagram(opts, event, off_air), udp_targets(opts));
}

void UdpWsjtxOutput::slot_finished(const DecoderOpts& opts) {
    Sends sends;
    {
        std::lock_guard lock(mutex_);
        if (!opts.udp || !socket_ || closed_) return;
        // Tells the peers that decoding is over, and becomes the status that later changes are
        // compared with.
        last_status_ = status_datagram(opts, tx_, false, rig_dial_hz_);
        sends.push_back({socket_, last_status_, udp_targets(opts)});
    }
    send_all(sends);
}

void UdpWsjtxOutput::send_status(const DecoderOpts& opts, const UdpTx& tx) {
    Sends sends;
    {
        std::lock_guard lock(mutex_);
        // Stored even when nothing can be sent, so that the next status carries the current
        // transmit state.
        tx_ = tx;
        if (!opts.udp || !socket_ || closed_) return;
        last_status_ = status_datagram(opts, tx_, false, rig_dial_hz_);
        sends.push_back({socket_, last_status_, udp_targets(opts)});
    }
    send_all(sends);
}

std::shared_ptr<UdpSocket> UdpWsjtxOutput::command_socket(const std::vector<std::string>& destinations) const {
    if (std::shared_ptr<UdpSocket> own = socket(); own && serves(*own, destinations)) return own;
    // The logging program's listener alone (`udp` off), or one elsewhere while every WSJT-X
    // target is on this machine: it answers nothing, so a socket for this call will do.
    return bind_for(destinations);
}

bool UdpWsjtxOutput::send_qso_logged(const DecoderOpts& opts, const LoggedQso& qso) {
    if (!opts.udp && !opts.hrd) return false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
    }
    std::vector<std::string> destinations;
    if (opts.udp) destinations = udp_targets(opts);
    const std::string adif_target = adif_listener_target(opts);
    if (opts.hrd) destinations.push_back(adif_target);
    // One socket carries everything below, so it is chosen for both kinds of destination together.
    const std::shared_ptr<UdpSocket> socket = command_socket(destinations);
    if (!socket) return false;
    bool all = true;
    if (opts.hrd) {
        // The listener gets the bare ADIF text, without the WSJT-X framing used for the peers.
        const std::string_view record = qso.adif;
        all = socket->send_to(adif_target,
                              {reinterpret_cast<const std::uint8_t*>(record.data()), record.size()});
    }
    if (opts.udp) {
        const std::vector<std::string> targets = udp_targets(opts);
        const bool logged = udp_send_all(*socket, qso_logged_datagram(opts, qso), targets);
        const bool adif = udp_send_all(*socket, logged_adif_datagram(opts, qso), targets);
        // Both sends have already run, so one failure does not skip the other. True means that the
        // system took every datagram, not that it arrived.
        all = all && logged && adif;
    }
    return all;
}

void UdpWsjtxOutput::close() {
    Sends sends;
    {
        std::lock_guard lock(mutex_);
        // A second call sends nothing, so the peers see one Close.
        if (closed_) return;
        closed_ = true;
        if (opts_.udp && socket_) sends.push_back({socket_, close_datagram(opts_), targets_});
    }
    send_all(sends);
}

std::shared_ptr<UdpSocket> UdpWsjtxOutput::socket() const {
    std::lock_guard lock(mutex_);
    return socket_;
}

void UdpWsjtxOutput::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        // Read outside the lock: the rig connection takes its own.
        const std::uint64_t dial = rig_dial_ ? rig_dial_() : 0;
        lock.lock();
        Sends sends;
        // Peers hear of a new dial from here, without waiting for a slot or a call from the front
        // end.
        if (dial != rig_dial_hz_) {
            rig_dial_hz_ = dial;
            status_if_changed_locked(sends);
        }
        // Null after close(), which ends the heartbeats and receiving while the thread goes on
        // until stopping_.
        const std::shared_ptr<UdpSocket> socket = closed_ ? nullptr : socket_;
        if (socket && Clock::now() >= next_heartbeat_) {
            sends.push_back({socket, heartbeat_datagram(opts_), targets_});
            next_heartbeat_ = Clock::now() + heartbeat_interval_;
        }
        lock.unlock();
        send_all(sends);
        if (socket) {
            // Waits at most the socket's time-out, so that the loop sees a stop, the next beat and
            // the dial in time. A socket let go meanwhile is held here until this returns.
            if (const auto datagram = socket->receive(kReceiveCapacity)) {
                try {
                    relay(*datagram);
                } catch (...) {
                    // The answer is lost, but the beats go on.
                    program_log_line("rx", "WSJT-X output: a peer's Reply or Halt Tx could not be passed on");
                }
            }
            lock.lock();
        } else {
            lock.lock();
            // The lock is released during the wait and held again after it; both branches end
            // holding it, as the loop condition and the unlock at the top require.
            wake_.wait_for(lock, kReceiveTimeout, [this] { return stopping_ || (socket_ && !closed_); });
        }
    }
}

void UdpWsjtxOutput::relay(const UdpSocket::Datagram& datagram) {
    std::string own_id;
    {
        std::lock_guard lock(mutex_);
        // Only the programs we talk to (their address and port) may make us call a station or
        // stop transmitting.
        if (!peers_.contains(datagram.sender)) return;
        // Copied under the lock, since options_changed() may replace opts_ while the datagram is
        // parsed.
        own_id = opts_.udp_id;
    }
    const auto reply = wire::parse_wsjtx_reply(datagram.bytes);
    // A peer serving several clients addresses each by its id; another's is not for us.
    if (!reply || reply->id != own_id) return;
    if (const auto* halt = std::get_if<wire::WsjtxReply::HaltTx>(&reply->body)) {
        events_.emit("udp-halt", {{"auto_only", halt->auto_only}});
        return;
    }
    // Reached only when the body is not a Halt Tx. Events are emitted without mutex_ held, so a
    // handler may call back into this object.
    events_.emit("udp-reply", reply_payload(std::get<wire::WsjtxReplyBody>(reply->body)));
}

}  // namespace wyr
