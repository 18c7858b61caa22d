#include "wsjtx_output.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "applog.hpp"
#include "wyr/wire/wsjtx_protocol.hpp"

namespace wyr {
namespace {

constexpr auto kReceiveTimeout = std::chrono::milliseconds(500);
constexpr std::size_t kReceiveCapacity = 2048;

class SilentWsjtxOutput final : public WsjtxOutput {
public:
    void options_changed(const DecoderOpts&) override {}
    void slot_started(const DecoderOpts&) override {}
    void decode(const DecoderOpts&, const DecodeEvent&) override {}
    void slot_finished(const DecoderOpts&) override {}
    void release() override {}
};

// A socket serves `targets` when it can reach them: one bound to every interface always, one
// bound to loopback only when they all are on this machine.
bool serves(const UdpSocket& socket, const std::vector<std::string>& targets) {
    return !socket.loopback_only() || all_loopback(targets);
}

std::shared_ptr<UdpSocket> bind_for(const std::vector<std::string>& targets) {
    auto bound = UdpSocket::bind(all_loopback(targets), kReceiveTimeout);
    return bound.ok() ? bound.value() : nullptr;
}

}  // namespace

std::shared_ptr<WsjtxOutput> silent_wsjtx_output() {
    return std::make_shared<SilentWsjtxOutput>();
}

UdpWsjtxOutput::UdpWsjtxOutput(EventSink& events) : events_(events) {}

UdpWsjtxOutput::~UdpWsjtxOutput() {
    release();
    slot_socket_.reset();
    std::lock_guard lock(listeners_mutex_);
    for (Listener& listener : listeners_) listener.thread.join();
}

void UdpWsjtxOutput::options_changed(const DecoderOpts& opts) {
    std::lock_guard lock(targets_mutex_);
    targets_ = udp_targets(opts);
}

std::shared_ptr<UdpSocket> UdpWsjtxOutput::keep_engine_socket(const std::vector<std::string>& targets) {
    std::lock_guard lock(socket_mutex_);
    if (socket_ && serves(*socket_, targets)) return socket_;
    // None yet, or bound to loopback while a target now lies elsewhere: the old socket's
    // listener ends once nobody holds it.
    socket_ = bind_for(targets);
    if (socket_) listen(socket_);
    return socket_;
}

std::shared_ptr<UdpSocket> UdpWsjtxOutput::command_socket(const std::vector<std::string>& destinations) {
    {
        std::lock_guard lock(socket_mutex_);
        if (socket_ && serves(*socket_, destinations)) return socket_;
    }
    return bind_for(destinations);
}

std::shared_ptr<UdpSocket> UdpWsjtxOutput::engine_socket() const {
    std::lock_guard lock(socket_mutex_);
    return socket_;
}

void UdpWsjtxOutput::release() {
    std::lock_guard lock(socket_mutex_);
    socket_.reset();
}

UdpTx UdpWsjtxOutput::last_tx() const {
    std::lock_guard lock(tx_mutex_);
    return tx_;
}

void UdpWsjtxOutput::slot_started(const DecoderOpts& opts) {
    if (!opts.udp) {
        release();
        slot_socket_.reset();
        return;
    }
    const std::vector<std::string> targets = udp_targets(opts);
    slot_socket_ = keep_engine_socket(targets);
    if (!slot_socket_) return;
    udp_send_all(*slot_socket_, heartbeat_datagram(opts), targets);
    udp_send_all(*slot_socket_, status_datagram(opts, last_tx(), true), targets);
}

void UdpWsjtxOutput::decode(const DecoderOpts& opts, const DecodeEvent& event) {
    if (slot_socket_) udp_send_all(*slot_socket_, decode_datagram(opts, event), udp_targets(opts));
}

void UdpWsjtxOutput::slot_finished(const DecoderOpts& opts) {
    if (!slot_socket_) return;
    udp_send_all(*slot_socket_, status_datagram(opts, last_tx(), false), udp_targets(opts));
    slot_socket_.reset();
}

void UdpWsjtxOutput::send_status(const DecoderOpts& opts, const UdpTx& tx) {
    {
        std::lock_guard lock(tx_mutex_);
        tx_ = tx;
    }
    if (!opts.udp) return;
    const std::vector<std::string> targets = udp_targets(opts);
    const std::shared_ptr<UdpSocket> socket = command_socket(targets);
    if (socket) udp_send_all(*socket, status_datagram(opts, tx, false), targets);
}

bool UdpWsjtxOutput::send_qso_logged(const DecoderOpts& opts, const LoggedQso& qso) {
    if (!opts.udp && !opts.hrd) return false;
    std::vector<std::string> destinations;
    if (opts.udp) destinations = udp_targets(opts);
    const std::string adif_target = adif_listener_target(opts);
    if (opts.hrd) destinations.push_back(adif_target);
    const std::shared_ptr<UdpSocket> socket = command_socket(destinations);
    if (!socket) return false;
    bool all = true;
    if (opts.hrd) {
        const std::string_view record = qso.adif;
        all = socket->send_to(adif_target,
                              {reinterpret_cast<const std::uint8_t*>(record.data()), record.size()});
    }
    if (opts.udp) {
        const std::vector<std::string> targets = udp_targets(opts);
        const bool logged = udp_send_all(*socket, qso_logged_datagram(opts, qso), targets);
        const bool adif = udp_send_all(*socket, logged_adif_datagram(opts, qso), targets);
        all = all && logged && adif;
    }
    return all;
}

void UdpWsjtxOutput::listen(std::shared_ptr<UdpSocket> socket) {
    std::lock_guard lock(listeners_mutex_);
    std::erase_if(listeners_, [](Listener& listener) {
        if (!listener.ended->load()) return false;
        listener.thread.join();
        return true;
    });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, socket = std::move(socket), ended] {
        try {
            // Ends once the engine and every slot have let the socket go.
            while (socket.use_count() > 1) {
                if (const auto datagram = socket->receive(kReceiveCapacity)) relay(*datagram);
            }
        } catch (...) {
            log_panic("WSJT-X reply listener");
        }
        ended->store(true);
    });
    listeners_.push_back({std::move(thread), std::move(ended)});
}

void UdpWsjtxOutput::relay(const UdpSocket::Datagram& datagram) {
    std::vector<std::string> targets;
    {
        std::lock_guard lock(targets_mutex_);
        targets = targets_;
    }
    // Only the programs we send to may make us call a station or stop transmitting.
    if (!target_addresses(targets).contains(datagram.sender)) return;
    const auto reply = wire::parse_wsjtx_reply(datagram.bytes);
    if (!reply) return;
    if (std::holds_alternative<wire::WsjtxReply::HaltTx>(reply->body)) {
        events_.emit("udp-halt", nullptr);
        return;
    }
    const auto& r = std::get<wire::WsjtxReplyBody>(reply->body);
    nlohmann::json payload;
    payload["message"] = r.message;
    payload["df"] = r.df;
    payload["snr"] = r.snr;
    payload["dt"] = std::isfinite(r.dt) ? nlohmann::json(r.dt) : nlohmann::json(nullptr);
    payload["ms_since_midnight"] = r.time_ms;
    events_.emit("udp-reply", payload);
}

}  // namespace wyr
