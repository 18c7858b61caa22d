/*
 * Runs the operator's commands on the UDP input. Each command holds mutex_ from start to end and
 * works on the one UdpListener, whose existence means the input is running. start must have
 * succeeded and the peer must have been heard before reply or halt can send anything.
 */
#include "udp_input.hpp"

#include <utility>

namespace wyr {

UdpInput::UdpInput(EventSink& events, std::function<std::uint64_t()> now_ms)
    : events_(events), now_ms_(std::move(now_ms)) {}

Result<> UdpInput::start(const std::string& address) {
    // Resetting the listener joins its receive thread while mutex_ is held, so an event handler on
    // that thread must not call back into UdpInput: both would wait forever.
    std::lock_guard lock(mutex_);
    // The old socket closes first, so that the same address can be taken again at once.
    listener_.reset();
    // A failure from here on leaves listener_ empty, so the previous input stays stopped.
    auto socket = open_udp_listener(address);
    if (!socket.ok())
        return Result<>::failure(socket.error().code, "Could not listen on " + address + ": " + socket.error().text);
    // Constructing the listener starts a std::thread, which throws std::system_error when none can
    // be created.
    try {
        listener_ = std::make_unique<UdpListener>(std::move(socket).value(), events_, now_ms_);
    } catch (const std::system_error& e) {
        return Result<>::failure(ErrorCode::internal, "Could not listen on " + address + ": " + e.what());
    }
    emit_udp_in_state(events_, true, address, std::nullopt, "Listening on " + address);
    return success();
}

void UdpInput::stop() {
    std::lock_guard lock(mutex_);
    listener_.reset();
    emit_udp_in_state(events_, false, "", std::nullopt, "Stopped");
}

Result<> UdpInput::reply(const UdpReplyRequest& request) {
    std::lock_guard lock(mutex_);
    if (!listener_) return Result<>::failure(ErrorCode::not_found, "Not listening: start the UDP input first");
    const auto peer = listener_->last_peer_id();
    if (!peer) return Result<>::failure(ErrorCode::not_found, "No JTDX / WSJT-X / MSHV has sent anything yet");
    wire::WsjtxReplyBody body;
    body.time_ms = request.ms_since_midnight;
    body.snr = request.snr;
    body.dt = request.dt;
    body.df = request.df;
    body.mode = request.ft4 ? "+" : "~";
    body.message = request.message;
    return listener_->send_to_peer(*peer, wire::encode_reply(*peer, body));
}

Result<> UdpInput::halt() {
    std::lock_guard lock(mutex_);
    if (!listener_) return Result<>::failure(ErrorCode::not_found, "Not listening");
    const auto peer = listener_->last_peer_id();
    if (!peer) return Result<>::failure(ErrorCode::not_found, "No JTDX / WSJT-X / MSHV has sent anything yet");
    return listener_->send_to_peer(*peer, wire::encode_halt_tx(*peer, false));
}

}  // namespace wyr
