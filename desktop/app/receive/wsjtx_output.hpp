#pragma once
// Where the receive engine tells other station programs what it does, in the WSJT-X UDP
// protocol: a Heartbeat on its interval and a Status whenever what it says changes, for as long
// as the output is on (reception running or not); a "decoding" Status before a slot, a Decode
// per decode, a Status after it; the front end's transmit state and logged contacts; a Close
// when the program ends. One socket carries it all for the life of the output, so that the
// peers' Replies and Halt Tx, which the output's thread relays, reach it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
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
    // The engine's options were replaced: the output follows their `udp` and targets.
    virtual void options_changed(const DecoderOpts& opts) = 0;
    // Before a slot is decoded with `opts`.
    virtual void slot_started(const DecoderOpts& opts) = 0;
    // `off_air`: the slot came from a recording, not from the radio.
    virtual void decode(const DecoderOpts& opts, const DecodeEvent& event, bool off_air) = 0;
    // After the slot's "slot-done".
    virtual void slot_finished(const DecoderOpts& opts) = 0;
};

// An output that sends nothing, for tests of the engine alone.
std::shared_ptr<WsjtxOutput> silent_wsjtx_output();

// The radio's dial in Hz as the rig connection last read it; 0 when no radio answers.
using RigDial = std::function<std::uint64_t()>;

// WSJT-X itself beats every 15 s; its listeners forget a client that stays silent much longer.
inline constexpr std::chrono::milliseconds kWsjtxHeartbeatInterval{15000};

class UdpWsjtxOutput final : public WsjtxOutput {
public:
    // "udp-reply" and "udp-halt" go to `events`; Status says the dial of `rig_dial` while it
    // knows one, else the options' dial_khz.
    explicit UdpWsjtxOutput(EventSink& events, RigDial rig_dial = {},
                            std::chrono::milliseconds heartbeat_interval = kWsjtxHeartbeatInterval);
    // Ends the output's thread (about half a second at most); sends no Close (see close()).
    ~UdpWsjtxOutput() override;
    UdpWsjtxOutput(const UdpWsjtxOutput&) = delete;
    UdpWsjtxOutput& operator=(const UdpWsjtxOutput&) = delete;

    void options_changed(const DecoderOpts& opts) override;
    void slot_started(const DecoderOpts& opts) override;
    void decode(const DecoderOpts& opts, const DecodeEvent& event, bool off_air) override;
    void slot_finished(const DecoderOpts& opts) override;

    // udp_status: keeps the transmit state and, with `udp` on, sends a Status.
    void send_status(const DecoderOpts& opts, const UdpTx& tx);
    // send_qso_logged: the bare ADIF record to the logging program's listener (`hrd`), then
    // QSO Logged and Logged ADIF to the targets (`udp`); true when everything went out.
    bool send_qso_logged(const DecoderOpts& opts, const LoggedQso& qso);
    // The program ends: a Close to every target, and nothing is sent after it.
    void close();

    // The output's socket; none while `udp` is off or it could not be bound. For tests.
    std::shared_ptr<UdpSocket> socket() const;

private:
    using Clock = std::chrono::steady_clock;
    // One datagram for some targets, sent once the lock is let go.
    struct Send {
        std::shared_ptr<UdpSocket> socket;
        wire::WsjtxBytes datagram;
        std::vector<std::string> targets;
    };
    using Sends = std::vector<Send>;

    // The thread's body: relays what the peers send, beats, and watches the radio's dial.
    void run();
    void relay(const UdpSocket::Datagram& datagram);
    // A Heartbeat and a Status to every target: the output is new to them.
    void greet_locked(Sends& sends);
    // The Status when it says something other than the last one sent.
    void status_if_changed_locked(Sends& sends);
    std::shared_ptr<UdpSocket> command_socket(const std::vector<std::string>& destinations) const;
    static void send_all(const Sends& sends);

    EventSink& events_;
    const RigDial rig_dial_;
    const std::chrono::milliseconds heartbeat_interval_;

    // Guards everything below. Held for reading and replacing only; datagrams go out after it
    // is let go (options_changed alone holds it while it binds and resolves the targets).
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    DecoderOpts opts_;
    std::vector<std::string> targets_;  // udp_targets(opts_)
    std::set<std::string> peers_;       // the endpoints of targets_: who may send Reply and Halt
    std::shared_ptr<UdpSocket> socket_;
    UdpTx tx_;
    std::uint64_t rig_dial_hz_ = 0;
    wire::WsjtxBytes last_status_;  // the last Status sent outside a slot, for telling changes
    Clock::time_point next_heartbeat_;
    bool closed_ = false;
    bool stopping_ = false;

    std::thread thread_;
};

}  // namespace wyr
