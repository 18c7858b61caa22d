/*
 * Builds a table of commands that do no work: each row pairs a command name and a mode with a
 * handler that fails with a fixed sentence. The sentences are constants, one for each feature, and
 * not_available wraps one of them in a handler that looks at neither the arguments nor the
 * context. Building the list runs none of the handlers; a sentence becomes a result only when its
 * command is called. The handlers change no state, so they can be called in any order and any
 * number of times.
 */
#include "commands_pending.hpp"

#include <string>

namespace wyr {
namespace {

// Answers two families of names: account_verify and wyrapp_state fail with the same words. The
// text names the feature and not the command, so a caller cannot tell from it which call failed.
constexpr const char* kPhoneCompanion =
    "WYR Remote (the phone companion) is not available yet in this version.";
// Covers more than the cat_ names: list_serial_ports and rig_log_export fail with it too, so a
// search by prefix does not find the whole group.
constexpr const char* kRig = "Rig control is not available yet in this version.";
constexpr const char* kUpdateCheck = "Checking for updates is not available yet in this version.";
constexpr const char* kCluster = "The DX cluster is not available yet in this version.";
// Answers reads as well as writes: read_log_file and reveal_file stand beside write_text_file. The
// commands that open the log and backup folders use kQsoLog instead.
constexpr const char* kFiles = "Saving and opening files is not available yet in this version.";
// Its rows differ in mode: crash_log_export is async, crash_log_text and diagnostics_text are
// sync. The mode therefore belongs to the row and cannot be derived from the sentence.
constexpr const char* kDiagnostics = "Crash logs and diagnostics are not available yet in this version.";
// Also answers send_qso_logged and udp_status, whose names suggest kQsoLog and kUdpInput. A change
// to either of those sentences does not reach these two commands.
constexpr const char* kReceive = "Receiving and decoding are not available yet in this version.";
// Three of its commands lack the qso_ prefix: find_dashboard_log, log_qso and open_log_folder.
constexpr const char* kQsoLog = "The QSO log is not available yet in this version.";
// Used by the link_ rows; open_link is no part of them and answers with kWebPages.
constexpr const char* kDataLink = "WYR-Link is not available yet in this version.";
constexpr const char* kAlerts = "Alert sounds and speech are not available yet in this version.";
constexpr const char* kConnectionCheck = "The connection check is not available yet in this version.";
constexpr const char* kWebPages = "Opening web pages is not available yet in this version.";
// Separate from kPhoneCompanion, although that text also says Remote: this one answers the remote_
// rows, so the two can change independently.
constexpr const char* kRemoteScreen = "The remote screen is not available yet in this version.";
constexpr const char* kPropagation = "Propagation maps are not available yet in this version.";
constexpr const char* kUsagePing = "The usage ping is not available yet in this version.";
// Three of its rows are sync, namely support_log_preview, support_paired and support_save_package;
// the rest are async.
constexpr const char* kSupportDesk = "The support desk is not available yet in this version.";
constexpr const char* kOnlineServices =
    "The online QSL and lookup services are not available yet in this version.";
constexpr const char* kSystemStats = "System statistics are not available yet in this version.";
constexpr const char* kClockSync = "Clock synchronisation is not available yet in this version.";
// A halt fails here just as a start does, so a caller that sends tx_halt as a precaution must be
// ready for a failure.
constexpr const char* kTransmit = "Transmitting is not available yet in this version.";
constexpr const char* kUdpInput = "Input from other programs over UDP is not available yet in this version.";
// Queueing, setting and status are sync rows; the other wyrlog_ rows are async.
constexpr const char* kOnlineLogbook = "The WYRlog online logbook is not available yet in this version.";

// The handler keeps the pointer, not a copy of the text. It must therefore point at characters
// that outlive the handler, as the string literals above do; the c_str() of a local string would
// dangle by the first call. The std::string is built anew on each call. Because the arguments go
// unread, a call with missing or wrong arguments gets the same sentence as a correct one.
Handler not_available(const char* sentence) {
    return
        [sentence](const Args&, const CallContext&) { return CommandResult::failure(std::string(sentence)); };
}

}  // namespace

// One group per feature; each row keeps the mode its subsystem will run it in.
CommandList pending_commands() {
    // Each call builds a fresh list. The row for tx_start holds not_available(kTransmit), so
    // calling it fails with "Transmitting is not available yet in this version."; the mode has no
    // influence on that text. Rows are sorted by name within a group, which makes a doubled name
    // easy to spot. A name may stand in one table only, because Application takes a name served
    // twice for a programming error. Check a new row's constant by eye: a wrong one still compiles
    // and names the wrong feature.
    return {
        {"account_email", Mode::sync, not_available(kPhoneCompanion)},
        {"account_link", Mode::async, not_available(kPhoneCompanion)},
        {"account_register", Mode::async, not_available(kPhoneCompanion)},
        {"account_resend", Mode::async, not_available(kPhoneCompanion)},
        {"account_tos", Mode::async, not_available(kPhoneCompanion)},
        {"account_verify", Mode::async, not_available(kPhoneCompanion)},
        {"wyrapp_ack", Mode::sync, not_available(kPhoneCompanion)},
        {"wyrapp_configure", Mode::async, not_available(kPhoneCompanion)},
        {"wyrapp_forget_account", Mode::sync, not_available(kPhoneCompanion)},
        {"wyrapp_local_halt", Mode::sync, not_available(kPhoneCompanion)},
        {"wyrapp_pair_start", Mode::async, not_available(kPhoneCompanion)},
        {"wyrapp_publish", Mode::sync, not_available(kPhoneCompanion)},
        {"wyrapp_state", Mode::sync, not_available(kPhoneCompanion)},
        {"wyrapp_unpair", Mode::sync, not_available(kPhoneCompanion)},

        {"cat_connect", Mode::async, not_available(kRig)},
        {"cat_disconnect", Mode::async, not_available(kRig)},
        {"cat_ptt_test", Mode::async, not_available(kRig)},
        {"cat_set_freq", Mode::async, not_available(kRig)},
        {"cat_set_mode_digital", Mode::async, not_available(kRig)},
        {"cat_status", Mode::async, not_available(kRig)},
        {"list_serial_ports", Mode::sync, not_available(kRig)},
        {"rig_log_export", Mode::async, not_available(kRig)},

        {"check_update", Mode::async, not_available(kUpdateCheck)},

        {"cluster_connect", Mode::sync, not_available(kCluster)},
        {"cluster_disconnect", Mode::sync, not_available(kCluster)},
        {"cluster_poll", Mode::sync, not_available(kCluster)},
        {"cluster_spot", Mode::sync, not_available(kCluster)},

        {"config_save", Mode::sync, not_available(kFiles)},
        {"open_data_dir", Mode::sync, not_available(kFiles)},
        {"read_log_file", Mode::sync, not_available(kFiles)},
        {"reveal_file", Mode::sync, not_available(kFiles)},
        {"write_binary_file", Mode::sync, not_available(kFiles)},
        {"write_text_file", Mode::sync, not_available(kFiles)},

        {"crash_log_export", Mode::async, not_available(kDiagnostics)},
        {"crash_log_text", Mode::sync, not_available(kDiagnostics)},
        {"diagnostics_text", Mode::sync, not_available(kDiagnostics)},

        {"decode_file", Mode::sync, not_available(kReceive)},
        {"decoder_focus", Mode::sync, not_available(kReceive)},
        {"list_audio_devices", Mode::sync, not_available(kReceive)},
        {"send_qso_logged", Mode::sync, not_available(kReceive)},
        {"set_decoder_opts", Mode::sync, not_available(kReceive)},
        {"start_rx", Mode::sync, not_available(kReceive)},
        {"stop_rx", Mode::sync, not_available(kReceive)},
        {"udp_status", Mode::sync, not_available(kReceive)},

        {"find_dashboard_log", Mode::sync, not_available(kQsoLog)},
        {"log_qso", Mode::sync, not_available(kQsoLog)},
        {"open_log_folder", Mode::sync, not_available(kQsoLog)},
        {"qso_add", Mode::sync, not_available(kQsoLog)},
        {"qso_adif", Mode::sync, not_available(kQsoLog)},
        {"qso_backup_now", Mode::sync, not_available(kQsoLog)},
        {"qso_clear", Mode::sync, not_available(kQsoLog)},
        {"qso_count_new", Mode::sync, not_available(kQsoLog)},
        {"qso_import_dashboard", Mode::sync, not_available(kQsoLog)},
        {"qso_list", Mode::sync, not_available(kQsoLog)},
        {"qso_open_backup_folder", Mode::sync, not_available(kQsoLog)},
        {"qso_open_shared_folder", Mode::sync, not_available(kQsoLog)},
        {"qso_preview_db", Mode::sync, not_available(kQsoLog)},
        {"qso_shared_accept", Mode::sync, not_available(kQsoLog)},
        {"qso_shared_info", Mode::sync, not_available(kQsoLog)},
        {"qso_worked_summary", Mode::sync, not_available(kQsoLog)},

        {"link_cmd", Mode::sync, not_available(kDataLink)},
        {"link_running", Mode::sync, not_available(kDataLink)},
        {"link_start", Mode::sync, not_available(kDataLink)},
        {"link_stop", Mode::sync, not_available(kDataLink)},

        {"list_voices", Mode::async, not_available(kAlerts)},
        {"play_alert", Mode::async, not_available(kAlerts)},

        {"net_check", Mode::async, not_available(kConnectionCheck)},

        {"open_download_page", Mode::sync, not_available(kWebPages)},
        {"open_link", Mode::sync, not_available(kWebPages)},

        {"remote_active", Mode::sync, not_available(kRemoteScreen)},
        {"remote_push", Mode::sync, not_available(kRemoteScreen)},
        {"remote_start", Mode::sync, not_available(kRemoteScreen)},
        {"remote_stop", Mode::sync, not_available(kRemoteScreen)},

        {"run_propagation_area", Mode::async, not_available(kPropagation)},

        {"send_ping", Mode::async, not_available(kUsagePing)},

        {"support_create", Mode::async, not_available(kSupportDesk)},
        {"support_get", Mode::async, not_available(kSupportDesk)},
        {"support_list", Mode::async, not_available(kSupportDesk)},
        {"support_log_preview", Mode::sync, not_available(kSupportDesk)},
        {"support_paired", Mode::sync, not_available(kSupportDesk)},
        {"support_reply", Mode::async, not_available(kSupportDesk)},
        {"support_save_package", Mode::sync, not_available(kSupportDesk)},
        {"support_upload_log", Mode::async, not_available(kSupportDesk)},
        {"support_upload_screenshot", Mode::async, not_available(kSupportDesk)},
        {"support_upload_text", Mode::async, not_available(kSupportDesk)},

        {"svc_confirmed", Mode::async, not_available(kOnlineServices)},
        {"svc_psk", Mode::async, not_available(kOnlineServices)},
        {"svc_qrz_count", Mode::async, not_available(kOnlineServices)},
        {"svc_qrz_fetch_all", Mode::async, not_available(kOnlineServices)},
        {"svc_qrz_lookup", Mode::async, not_available(kOnlineServices)},
        {"svc_solar", Mode::async, not_available(kOnlineServices)},
        {"svc_test", Mode::async, not_available(kOnlineServices)},
        {"svc_upload", Mode::async, not_available(kOnlineServices)},

        {"sys_stats", Mode::sync, not_available(kSystemStats)},

        {"timesync_check_now", Mode::sync, not_available(kClockSync)},
        {"timesync_config", Mode::sync, not_available(kClockSync)},
        {"timesync_status", Mode::sync, not_available(kClockSync)},

        {"tx_halt", Mode::async, not_available(kTransmit)},
        {"tx_start", Mode::async, not_available(kTransmit)},

        {"udp_in_halt", Mode::sync, not_available(kUdpInput)},
        {"udp_in_reply", Mode::sync, not_available(kUdpInput)},
        {"udp_in_start", Mode::sync, not_available(kUdpInput)},
        {"udp_in_stop", Mode::sync, not_available(kUdpInput)},

        {"wyrlog_clear", Mode::async, not_available(kOnlineLogbook)},
        {"wyrlog_count", Mode::async, not_available(kOnlineLogbook)},
        {"wyrlog_fetch", Mode::async, not_available(kOnlineLogbook)},
        {"wyrlog_lookup", Mode::async, not_available(kOnlineLogbook)},
        {"wyrlog_queue", Mode::sync, not_available(kOnlineLogbook)},
        {"wyrlog_send_batch", Mode::async, not_available(kOnlineLogbook)},
        {"wyrlog_set", Mode::sync, not_available(kOnlineLogbook)},
        {"wyrlog_status", Mode::sync, not_available(kOnlineLogbook)},
        {"wyrlog_test", Mode::async, not_available(kOnlineLogbook)},
    };
}

}  // namespace wyr
