/*
 * Connects the application's commands to the rig control and the transmitter. It owns one Cat and
 * one Tx, which keys through that same Cat, and the handlers hold references to both. Each handler
 * reads its arguments, makes the call and turns the result into JSON or an error. At shutdown the
 * transmission is halted before the radio is unkeyed.
 */
#include "transmit_subsystem.hpp"

#include <thread>

#include "commands_contract.hpp"
#include "files.hpp"
#include "ptt_guard.hpp"
#include "report_export.hpp"
#include "rig_json.hpp"
#include "serial_ports.hpp"
#include "tx_request.hpp"

namespace wyr::transmit {

namespace {
// Success without a value becomes JSON null; an error passes through unchanged.
Result<Json> answer(const Result<>& result) {
    if (!result.ok()) return result.error();
    return nullptr;
}

Json status_answer(const RigStatus& status) {
    return Json(rig_status_json(status));
}
}  // namespace

// Tx is built from *cat_, so cat_ must be declared before tx_ in the class: members are
// initialised in the order of declaration, not of this list.
TransmitSubsystem::TransmitSubsystem(EventSink& events, TxAudio& audio, CatLog& log, Cat::BackendFactory build,
                                     FileManager& files)
    : files_(files),
      cat_(std::make_unique<Cat>(events, log, std::move(build))),
      tx_(std::make_unique<Tx>(events, *cat_, audio)) {}

// The handlers capture references to objects this subsystem owns or was given, so the table must
// not be used after the subsystem is gone.
CommandList TransmitSubsystem::commands() {
    namespace manifest = contract::transmit;
    Cat& cat = *cat_;
    Tx& tx = *tx_;
    FileManager& files = files_;
    const auto tx_start = [&tx](const manifest::TxStartArgs& args, const CallContext&) -> Result<Json> {
        // The answer tells whether the request was accepted. How the transmission goes is told
        // later by its tx-state events.
        return answer(tx.start(read_tx_request(args.req.args, args.req.key)));
    };
    const auto tx_halt = [&tx](const CallContext&) -> Result<Json> {
        tx.halt();
        return nullptr;
    };
    const auto cat_connect = [&cat](const manifest::CatConnectArgs& args,
                                    const CallContext&) -> Result<Json> {
        const CatConfig config = read_cat_config(args.cfg.args, args.cfg.key);
        // Without a data directory the command fails here, before the connection is tried.
        WYR_TRY(const auto data, app_data_dir());
        WYR_TRY(const auto status, cat.connect(config, data / "bridge"));
        return status_answer(status);
    };
    const auto cat_disconnect = [&cat](const CallContext&) -> Result<Json> {
        cat.disconnect();
        return nullptr;
    };
    const auto cat_status = [&cat](const CallContext&) -> Result<Json> {
        return status_answer(cat.status_snapshot());
    };
    const auto cat_set_freq = [&cat](const manifest::CatSetFreqArgs& args,
                                     const CallContext&) -> Result<Json> {
        return answer(cat.set_freq(args.hz));
    };
    const auto cat_set_mode_digital = [&cat](const CallContext&) -> Result<Json> {
        return answer(cat.set_mode_digital());
    };
    // Keys the radio with no sound, for at most kPttTestLongest whatever the caller asks. The busy
    // check comes before the key, so a test doesn't unkey a transmission that is running. The
    // handler blocks its thread for the whole hold.
    const auto cat_ptt_test = [&cat, &tx](const manifest::CatPttTestArgs& args,
                                          const CallContext&) -> Result<Json> {
        const auto hold = std::min(std::chrono::milliseconds(args.ms), kPttTestLongest);
        if (tx.transmitting()) return Result<Json>::failure(ErrorCode::busy, kPttTestWhileTransmitting);
        WYR_TRY(auto keyed, PttGuard::key(cat));
        PttGuard guard = std::move(keyed);
        std::this_thread::sleep_for(hold);
        // Released by hand and not left to the guard's destructor, so that a failed unkey reaches
        // the caller.
        return answer(guard.release());
    };
    const auto rig_log_export = [&cat, &files](const manifest::RigLogExportArgs& args,
                                               const CallContext&) -> Result<Json> {
        const std::string& summary = args.settingsSummary;
        const auto saved =
            export_text_file("diagnostics", diagnostics_log_text(summary, cat.diagnostics_text()), files);
        if (!saved.ok()) return saved.error();
        return saved.value().string();
    };
    const auto list_ports = [](const CallContext&) -> Result<Json> {
        return serial_port_list_json(list_serial_ports());
    };
    // Designated initialisers must follow the order in which the struct declares its fields, so a
    // new command goes in at its declared place.
    return manifest::command_table({
        .cat_connect = cat_connect,
        .cat_disconnect = cat_disconnect,
        .cat_ptt_test = cat_ptt_test,
        .cat_set_freq = cat_set_freq,
        .cat_set_mode_digital = cat_set_mode_digital,
        .cat_status = cat_status,
        .list_serial_ports = list_ports,
        .rig_log_export = rig_log_export,
        .tx_halt = tx_halt,
        .tx_start = tx_start,
    });
}

// The halt comes first, so the transmission gets to close its gate and drop its own key. The unkey
// then goes to the rig regardless, with its result dropped and kShutdownUnkeyWait given for this
// step.
std::vector<ShutdownStep> TransmitSubsystem::shutdown_steps() {
    Cat& cat = *cat_;
    Tx& tx = *tx_;
    return {
        {"halting transmission", ShutdownPhase::halt_transmission, [&tx] { tx.halt(); }},
        {"releasing push-to-talk", ShutdownPhase::unkey, [&cat] { (void)cat.unkey_now(); },
         kShutdownUnkeyWait},
    };
}

}  // namespace wyr::transmit
