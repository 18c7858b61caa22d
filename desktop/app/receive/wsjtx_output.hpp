#pragma once
// Where the slot decoding tells other station programs what it does, in the WSJT-X UDP
// protocol: a Heartbeat and a "decoding" Status before a slot, a Decode per decode, a Status
// after the slot; and the front end's transmit state and logged contacts. The engine's one
// socket carries it all, and a listener on it relays the Replies and Halt Tx that come back.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "command_handler.hpp"
#include "decode_event.hpp"
#include "decoder_opts.hpp"
#include "udp_socket.hpp"
#include "wsjtx_datagrams.hpp"

namespace wyr {

class WsjtxOutput {
public:
    virtual ~WsjtxOutput() = default;
    // The engine's options were replaced; replies are then accepted from their targets.
    virtual void options_changed(const DecoderOpts& opts) = 0;
    // Before a slot is decoded with `opts`.
    virtual void slot_started(const DecoderOpts& opts) = 0;
    virtual void decode(const DecoderOpts& opts, const DecodeEvent& event) = 0;
    // After the slot's "slot-done".
    virtual void slot_finished(const DecoderOpts& opts) = 0;
    // Reception stops: the output lets its socket go.
    virtual void release() = 0;
};

// An output that sends nothing, for tests of the engine alone.
std::shared_ptr<WsjtxOutput> silent_wsjtx_output();

class UdpWsjtxOutput final : public WsjtxOutput {
public:
    // "udp-reply" and "udp-halt" go to `events`.
    explicit UdpWsjtxOutput(EventSink& events);
    // Lets the socket go and waits (about half a second at most) for its listeners to end.
    ~UdpWsjtxOutput() override;

    void options_changed(const DecoderOpts& opts) override;
    void slot_started(const DecoderOpts& opts) override;
    void decode(const DecoderOpts& opts, const DecodeEvent& event) override;
    void slot_finished(const DecoderOpts& opts) override;
    void release() override;

    // udp_status: keeps the transmit state and, with `udp` on, sends a Status.
    void send_status(const DecoderOpts& opts, const UdpTx& tx);
    // send_qso_logged: the bare ADIF record to the logging program's listener (`hrd`), then
    // QSO Logged and Logged ADIF to the targets (`udp`); true when everything went out.
    bool send_qso_logged(const DecoderOpts& opts, const LoggedQso& qso);

    // The engine's socket while a slot decoding keeps one; for tests.
    std::shared_ptr<UdpSocket> engine_socket() const;

private:
    // The engine's socket for a slot: kept, or bound with a listener of its own.
    std::shared_ptr<UdpSocket> keep_engine_socket(const std::vector<std::string>& targets);
    // A command's socket: the engine's, or a temporary one without a listener.
    std::shared_ptr<UdpSocket> command_socket(const std::vector<std::string>& destinations);
    void listen(std::shared_ptr<UdpSocket> socket);
    void relay(const UdpSocket::Datagram& datagram);
    UdpTx last_tx() const;

    EventSink& events_;
    mutable std::mutex socket_mutex_;
    std::shared_ptr<UdpSocket> socket_;  // guarded by socket_mutex_
    // The decoder thread's hold on the socket from slot_started to slot_finished; slots are
    // decoded one at a time.
    std::shared_ptr<UdpSocket> slot_socket_;
    mutable std::mutex tx_mutex_;
    UdpTx tx_;  // guarded by tx_mutex_
    mutable std::mutex targets_mutex_;
    std::vector<std::string> targets_;  // guarded by targets_mutex_: the current options' targets
    struct Listener {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::mutex listeners_mutex_;
    std::vector<Listener> listeners_;  // guarded by listeners_mutex_
};

}  // namespace wyr
