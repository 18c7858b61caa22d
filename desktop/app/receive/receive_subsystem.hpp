#pragma once
// The receive engine as the application sees it: its commands and its step at shutdown.
#include <memory>

#include "alert_player.hpp"
#include "engine.hpp"
#include "on_air.hpp"
#include "subsystem.hpp"
#include "wsjtx_output.hpp"

namespace wyr {

// The command layer's reading of "source" and "opts": a value that does not read fails the
// command with the argument error, before anything is stopped or stored.
SourceSpec read_source_spec(const Args& args);
DecoderOpts read_opts_argument(const Args& args);
// The records of udp_status ("info") and send_qso_logged ("qso"): every key required.
UdpTx read_udp_tx(const Args& args);
LoggedQso read_logged_qso(const Args& args);
// play_alert's "req".
AlertReq read_alert_req(const Args& args);

class ReceiveSubsystem final : public Subsystem {
public:
    // `on_air` tells of our own transmissions (none in a receive-only test); other programs hear
    // the radio's dial through `rig_dial` (see UdpWsjtxOutput).
    explicit ReceiveSubsystem(EventSink& events, std::shared_ptr<OnAir> on_air = std::make_shared<OnAir>(),
                              RigDial rig_dial = {});

    std::string_view name() const override { return "receive"; }
    CommandList commands() override;
    std::vector<ShutdownStep> shutdown_steps() override;

    // For the data link, which stops reception before it takes the sound card.
    Engine& engine() { return *engine_; }

private:
    const std::shared_ptr<OnAir> on_air_;
    // Before the engine, which holds it too: it goes last.
    std::shared_ptr<UdpWsjtxOutput> wsjtx_;
    std::unique_ptr<Engine> engine_;
    AlertQueue alerts_;
};

}  // namespace wyr
