/*
 * Connects the front end's receive commands to the engine, the WSJT-X output and the alert player.
 * The read_ functions turn JSON arguments into plain records and refuse bad ones before anything
 * is acted on. commands() builds the handlers, which mostly read, call one object and answer null
 * or an error. shutdown_steps() gives the shell what to run when the program ends. One OnAir
 * record is shared by the engine and the alerts, and one WSJT-X output by the engine and the UDP
 * commands.
 */
#include "receive_subsystem.hpp"

#include "audio_devices.hpp"
#include "commands_contract.hpp"
#include "speech.hpp"

namespace wyr {

// The "kind" member decides which other members are read. For a live source a missing channel
// becomes an empty text, which means the first channel; for a replay a missing speed means 1.0.
SourceSpec read_source_spec(const Args& args) {
    const Args source = args.record("source", "internally tagged enum SourceSpec");
    const std::string kind = source.text("kind");
    if (kind == "live") return LiveSource{source.opt_text("device"), source.opt_text("channel").value_or("")};
    if (kind == "replay")
        return ReplaySource{source.text("folder"), source.opt_number("speed").value_or(1.0)};
    // refuse does not return, so no source has to be made up for an unknown kind.
    source.refuse("kind", "unknown variant `" + kind + "`, expected `live` or `replay`");
}

DecoderOpts read_opts_argument(const Args& args) {
    auto opts = read_decoder_opts(args.raw("opts"));
    // The reader gives the bare reason, and refuse ties it to the argument "opts".
    if (!opts.ok()) args.refuse("opts", opts.error().text);
    return std::move(opts).value();
}

UdpTx read_udp_tx(const Args& args) {
    const Args info = args.record("info", "struct UdpTx");
    UdpTx tx;
    tx.dx_call = info.text("dx_call");
    tx.dx_grid = info.text("dx_grid");
    tx.report = info.text("report");
    tx.tx_enabled = info.boolean("tx_enabled");
    tx.transmitting = info.boolean("transmitting");
    tx.tx_message = info.text("tx_message");
    tx.df = info.u32("df");
    // rx_df may be left out and then counts as 0, unlike the other members, which are required.
    tx.rx_df = info.opt_u32("rx_df").value_or(0);
    return tx;
}

// Every member is required; a value that is not known has to be sent as an empty text rather than
// left out.
LoggedQso read_logged_qso(const Args& args) {
    const Args record = args.record("qso", "struct LoggedQso");
    LoggedQso qso;
    qso.call = record.text("call");
    qso.grid = record.text("grid");
    qso.dial_hz = record.u64("dial_hz");
    qso.mode = record.text("mode");
    qso.rst_sent = record.text("rst_sent");
    qso.rst_rcvd = record.text("rst_rcvd");
    qso.my_call = record.text("my_call");
    qso.my_grid = record.text("my_grid");
    qso.comments = record.text("comments");
    qso.time_on_ms = record.i64("time_on_ms");
    qso.time_off_ms = record.i64("time_off_ms");
    qso.adif = record.text("adif");
    return qso;
}

// sound and volume must be present. The optional members stay empty when absent, so the player can
// tell "not given" from a given value.
AlertReq read_alert_req(const Args& args) {
    const Args record = args.record("req", "struct AlertReq");
    AlertReq req;
    req.device = record.opt_text("device");
    req.sound = record.text("sound");
    req.file = record.opt_text("file");
    req.speak = record.opt_text("speak");
    req.volume = record.number("volume");
    req.rate = record.opt_i32("rate");
    req.voice = record.opt_text("voice");
    return req;
}

// The engine gets the WSJT-X output as a shared pointer, so its receive threads can keep using it,
// while the alerts hold a plain reference to the OnAir record.
ReceiveSubsystem::ReceiveSubsystem(EventSink& events, std::shared_ptr<OnAir> on_air, RigDial rig_dial)
    : on_air_(std::move(on_air)),
      wsjtx_(std::make_shared<UdpWsjtxOutput>(events, std::move(rig_dial))),
      engine_(std::make_unique<Engine>(events, wsjtx_, on_air_)),
      alerts_(*on_air_) {}

CommandList ReceiveSubsystem::commands() {
    namespace manifest = contract::receive;
    // The handlers capture references to objects this subsystem owns, so the command table must
    // not be called after the subsystem is gone.
    Engine& engine = *engine_;
    // The records arrive as members of the command's own arguments, read by the readers above.
    const auto start_rx = [&engine](const manifest::StartRxArgs& args, const CallContext&) -> Result<Json> {
        // Both records are read before the engine is touched, so a malformed request leaves the
        // running reception as it was.
        const SourceSpec source = read_source_spec(args.source.args);
        const DecoderOpts opts = read_opts_argument(args.opts.args);
        const auto started = engine.start_rx(source, opts);
        if (!started.ok()) return started.error();
        return nullptr;
    };
    const auto stop_rx = [&engine](const CallContext&) -> Result<Json> {
        // Returns after the receive thread has ended, which can take as long as the decode in
        // progress.
        engine.stop_receive();
        return nullptr;
    };
    const auto set_decoder_opts = [&engine](const manifest::SetDecoderOptsArgs& args,
                                            const CallContext&) -> Result<Json> {
        engine.set_decoder_opts(read_opts_argument(args.opts.args));
        return nullptr;
    };
    const auto decoder_focus = [&engine](const manifest::DecoderFocusArgs& args,
                                         const CallContext&) -> Result<Json> {
        // A frequency outside 100 to 4900 Hz is not an error: it clears the focus and the command
        // still succeeds.
        engine.set_focus_hz(args.hz);
        return nullptr;
    };
    UdpWsjtxOutput& wsjtx = *wsjtx_;
    const auto udp_status = [&engine, &wsjtx](const manifest::UdpStatusArgs& args,
                                              const CallContext&) -> Result<Json> {
        const UdpTx tx = read_udp_tx(args.info.args);
        // The destinations come from the stored, clamped options and not from the request, so this
        // follows the latest start_rx or set_decoder_opts.
        wsjtx.send_status(engine.state().opts(), tx);
        return nullptr;
    };
    const auto send_qso_logged = [&engine, &wsjtx](const manifest::SendQsoLoggedArgs& args,
                                                   const CallContext&) -> Result<Json> {
        const LoggedQso qso = read_logged_qso(args.qso.args);
        // The result of sending is passed on, so a failure reaches the caller, unlike udp_status,
        // which answers null whatever happened.
        return wsjtx.send_qso_logged(engine.state().opts(), qso);
    };
    AlertQueue& alerts = alerts_;
    const OnAir& on_air = *on_air_;
    const auto play_alert = [&alerts, &on_air](const manifest::PlayAlertArgs& args,
                                               const CallContext&) -> Result<Json> {
        AlertReq req = read_alert_req(args.req.args);
        // Without "wait" the alert is queued and the command answers at once, so a later playing
        // error does not come back through this reply.
        if (args.wait.value_or(false)) {
            // The Test buttons wait, to show what went wrong; this runs on a blocking worker.
            const auto played = play_alert_blocking(req, on_air);
            if (!played.ok()) return played.error();
            return nullptr;
        }
        alerts.submit(std::move(req));
        return nullptr;
    };
    const auto list_voices = [](const CallContext&) -> Result<Json> { return Json(list_tts_voices()); };
    const auto decode_file = [&engine](const manifest::DecodeFileArgs& args,
                                       const CallContext&) -> Result<Json> {
        const DecoderOpts opts = read_opts_argument(args.opts.args);
        // Runs on the calling thread and leaves reception going; the options sent here apply to
        // this file alone.
        return engine.decode_file(args.path, opts);
    };
    const auto list_devices = [](const CallContext&) -> Result<Json> {
        // A failed device listing returns its error from the handler here.
        WYR_TRY(const auto devices, list_audio_devices());
        return Json(audio_device_list_json(devices));
    };
    return manifest::command_table({
        .decode_file = decode_file,
        .decoder_focus = decoder_focus,
        .list_audio_devices = list_devices,
        .list_voices = list_voices,
        .play_alert = play_alert,
        .send_qso_logged = send_qso_logged,
        .set_decoder_opts = set_decoder_opts,
        .start_rx = start_rx,
        .stop_rx = stop_rx,
        .udp_status = udp_status,
    });
}

std::vector<ShutdownStep> ReceiveSubsystem::shutdown_steps() {
    Engine& engine = *engine_;
    UdpWsjtxOutput& wsjtx = *wsjtx_;
    // This step just sets the stop flag and does not wait for the thread; the join is left to the
    // engine's destructor.
    return {{"stopping reception", ShutdownPhase::stop_reception, [&engine] { engine.signal_rx_stop(); }},
            // Peers forget this program at once instead of waiting out its heartbeats; a target
            // name that the resolver cannot answer must not hold back the end.
            {"closing the WSJT-X output", ShutdownPhase::stop_reception, [&wsjtx] { wsjtx.close(); },
             std::chrono::milliseconds(300)}};
}

}  // namespace wyr
