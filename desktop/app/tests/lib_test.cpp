/*
 * Tests the application's commands at two levels. The joined command tables are compared with a
 * fixed list of names and modes, and single commands run through Application::invoke() by way of
 * call(), which blocks until the answer arrives. Each test that needs an Application builds its
 * own, but the heartbeat, restart and close values live outside it, so the tests that check them
 * first store known values and the order of their steps matters.
 */
#include "lib.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "commands_pending.hpp"
#include "ui_heartbeat.hpp"

namespace wyr {
namespace {

// Every command the front end may call, with the way it runs: the contract
// that the front end's list of command names is checked against.
const std::map<std::string, Mode> kFrontEndCommands = {
    {"account_email", Mode::sync},
    {"account_link", Mode::async},
    {"account_register", Mode::async},
    {"account_resend", Mode::async},
    {"account_tos", Mode::async},
    {"account_verify", Mode::async},
    {"app_info", Mode::sync},
    {"applog_write", Mode::sync},
    {"cat_connect", Mode::async},
    {"cat_disconnect", Mode::async},
    {"cat_ptt_test", Mode::async},
    {"cat_set_freq", Mode::async},
    {"cat_set_mode_digital", Mode::async},
    {"cat_status", Mode::async},
    {"check_update", Mode::async},
    {"close_dialog_state", Mode::sync},
    {"cluster_connect", Mode::sync},
    {"cluster_disconnect", Mode::sync},
    {"cluster_poll", Mode::sync},
    {"cluster_spot", Mode::sync},
    {"config_save", Mode::sync},
    {"crash_log_export", Mode::async},
    {"crash_log_text", Mode::sync},
    {"decode_file", Mode::sync},
    {"decoder_focus", Mode::sync},
    {"diagnostics_text", Mode::sync},
    {"find_dashboard_log", Mode::sync},
    {"frontend_ready", Mode::sync},
    {"link_cmd", Mode::sync},
    {"link_running", Mode::sync},
    {"link_start", Mode::sync},
    {"link_stop", Mode::sync},
    {"list_audio_devices", Mode::sync},
    {"list_serial_ports", Mode::sync},
    {"list_voices", Mode::async},
    {"load_settings", Mode::sync},
    {"log_qso", Mode::sync},
    {"net_check", Mode::async},
    {"open_data_dir", Mode::sync},
    {"open_download_page", Mode::sync},
    {"open_link", Mode::sync},
    {"open_log_folder", Mode::sync},
    {"play_alert", Mode::async},
    {"qso_add", Mode::sync},
    {"qso_adif", Mode::sync},
    {"qso_backup_now", Mode::sync},
    {"qso_clear", Mode::sync},
    {"qso_count_new", Mode::sync},
    {"qso_import_dashboard", Mode::sync},
    {"qso_list", Mode::sync},
    {"qso_open_backup_folder", Mode::sync},
    {"qso_open_shared_folder", Mode::sync},
    {"qso_preview_db", Mode::sync},
    {"qso_shared_accept", Mode::sync},
    {"qso_shared_info", Mode::sync},
    {"qso_worked_summary", Mode::sync},
    {"quit_app", Mode::sync},
    {"read_log_file", Mode::sync},
    {"remote_active", Mode::sync},
    {"remote_push", Mode::sync},
    {"remote_start", Mode::sync},
    {"remote_stop", Mode::sync},
    {"reveal_file", Mode::sync},
    {"rig_log_export", Mode::async},
    {"run_propagation_area", Mode::async},
    {"save_settings", Mode::sync},
    {"send_ping", Mode::async},
    {"send_qso_logged", Mode::sync},
    {"set_decoder_opts", Mode::sync},
    {"start_rx", Mode::sync},
    {"stop_rx", Mode::sync},
    {"support_create", Mode::async},
    {"support_get", Mode::async},
    {"support_list", Mode::async},
    {"support_log_preview", Mode::sync},
    {"support_paired", Mode::sync},
    {"support_reply", Mode::async},
    {"support_save_package", Mode::sync},
    {"support_upload_log", Mode::async},
    {"support_upload_screenshot", Mode::async},
    {"support_upload_text", Mode::async},
    {"svc_confirmed", Mode::async},
    {"svc_psk", Mode::async},
    {"svc_qrz_count", Mode::async},
    {"svc_qrz_fetch_all", Mode::async},
    {"svc_qrz_lookup", Mode::async},
    {"svc_solar", Mode::async},
    {"svc_test", Mode::async},
    {"svc_upload", Mode::async},
    {"sys_stats", Mode::sync},
    {"timesync_check_now", Mode::sync},
    {"timesync_config", Mode::sync},
    {"timesync_status", Mode::sync},
    {"tx_halt", Mode::async},
    {"tx_start", Mode::async},
    {"udp_in_halt", Mode::sync},
    {"udp_in_reply", Mode::sync},
    {"udp_in_start", Mode::sync},
    {"udp_in_stop", Mode::sync},
    {"udp_status", Mode::sync},
    {"ui_alive", Mode::sync},
    {"write_binary_file", Mode::sync},
    {"write_text_file", Mode::sync},
    {"wyrapp_ack", Mode::sync},
    {"wyrapp_configure", Mode::async},
    {"wyrapp_forget_account", Mode::sync},
    {"wyrapp_local_halt", Mode::sync},
    {"wyrapp_pair_start", Mode::async},
    {"wyrapp_publish", Mode::sync},
    {"wyrapp_state", Mode::sync},
    {"wyrapp_unpair", Mode::sync},
    {"wyrlog_clear", Mode::async},
    {"wyrlog_count", Mode::async},
    {"wyrlog_fetch", Mode::async},
    {"wyrlog_lookup", Mode::async},
    {"wyrlog_queue", Mode::sync},
    {"wyrlog_send_batch", Mode::async},
    {"wyrlog_set", Mode::sync},
    {"wyrlog_status", Mode::sync},
    {"wyrlog_test", Mode::async},
};

// Drops every event, for tests that look only at answers. Each test declares it before the
// Application that is given a reference to it, so it is destroyed after it.
class NoEvents : public EventSink {
public:
    void emit(const std::string&, const Json&) override {}
};

// Calls through the bridge's entry and waits for the answer.
CommandOutcome call(Application& app, const std::string& cmd, Json args) {
    // The callback below refers to these locals. They outlive it because call() does not return
    // before the answer is stored.
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<CommandOutcome> answer;  // guarded by mutex
    app.invoke(
        cmd, std::move(args),
        [&](CommandOutcome outcome) {
            // The answer may come on another thread or before invoke() has returned, so the same
            // lock guards both the write and the wait.
            std::lock_guard lock(mutex);
            answer = std::move(outcome);
            // Notifying while the lock is held matters: otherwise the waiter could see the answer,
            // return and destroy the condition variable before this call reached it.
            ready.notify_all();
        },
        "main");
    std::unique_lock lock(mutex);
    // The predicate covers an answer that came before the wait as well as spurious wakeups. There
    // is no time limit, so a command that never answers hangs the test.
    ready.wait(lock, [&] { return answer.has_value(); });
    return *answer;
}

TEST(CommandTables, JoinToExactlyTheFrontEndsCommandsWithTheirModes) {
    auto joined = join_command_tables(all_command_tables());
    // Joining fails when a name is in two tables; the error then says which one, and there is no
    // value to go on with.
    ASSERT_TRUE(joined.ok()) << joined.error();
    std::map<std::string, Mode> names;
    for (const auto& [name, spec] : joined.value()) names.emplace(name, spec.mode);
    // Map equality catches a missing name, an extra name and a changed mode alike.
    EXPECT_EQ(names, kFrontEndCommands);
    // The totals are written out apart from the list, so a new command means changing both: a sync
    // one raises this number and the next, an async one only this. 120 with 76 sync leaves 44
    // async.
    EXPECT_EQ(names.size(), 120u);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const auto& n) { return n.second == Mode::sync; }),
              76);
}

TEST(CommandTables, RefuseANameInTwoTables) {
    // The joining is tested without running any command, so one handler that answers null serves
    // for every entry.
    const auto answer_null = [](const Args&, const CallContext&) -> CommandResult { return nullptr; };
    // The two alphas differ in mode and stand in different tables, at different positions; the
    // name alone makes them clash.
    auto joined =
        join_command_tables({{{"alpha", Mode::sync, answer_null}},
                             {{"beta", Mode::sync, answer_null}, {"alpha", Mode::async, answer_null}}});
    ASSERT_FALSE(joined.ok());
    EXPECT_EQ(joined.error(), "the command alpha is in more than one command table");
}

// The two entries treat an unknown name differently: invoke_handler() returns false and leaves its
// callback uncalled, so the caller can deal with the name, while invoke() always has to answer and
// does so with an error.
TEST(Application, HandsBackAnUnknownNameAndTheBridgeAnswersItNotFound) {
    NoEvents events;
    Application app(events);
    // Differs from the real command only in its capital letter, which shows that names are matched
    // by exact case.
    EXPECT_FALSE(app.invoke_handler(
        "App_info", Json::object(), [](const CommandResult&) { FAIL(); }, "main"));
    // The trailing space is deliberate: names are not trimmed before the lookup.
    const CommandOutcome outcome = call(app, "app_info ", Json::object());
    EXPECT_FALSE(outcome.ok);
    // Two spaces before "not": the first belongs to the name, the second to the sentence.
    EXPECT_EQ(outcome.error, "Command app_info  not found");
}

TEST(Application, EveryCommandNotBuiltYetSaysSoInOneSentence) {
    NoEvents events;
    Application app(events);
    // Runs over the list itself, so a command added to it or taken from it needs no change here.
    for (const CommandSpec& spec : pending_commands()) {
        // Adds the command's name to any failure in this round of the loop, as the checks are the
        // same for each one.
        SCOPED_TRACE(spec.name);
        const CommandOutcome outcome = call(app, spec.name, Json::object());
        EXPECT_FALSE(outcome.ok);
        // Must be an ASSERT: get<std::string>() below throws if the error is some other JSON type.
        ASSERT_TRUE(outcome.error.is_string()) << outcome.error;
        EXPECT_TRUE(outcome.error.get<std::string>().ends_with(" not available yet in this version."))
            << outcome.error;
    }
}

TEST(Application, AnswersItsIdentityWhateverItIsGiven) {
    NoEvents events;
    Application app(events);
    // An empty object, an unknown key and an array, which is not an object at all: a command
    // without parameters must ignore them all.
    for (const Json& args : {Json::object(), Json{{"x", 1}}, Json::array()}) {
        const CommandOutcome outcome = call(app, "app_info", args);
        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(outcome.value["name"], "WYR Decoder");
        EXPECT_EQ(outcome.value["version"], "1.3.10");
        EXPECT_EQ(outcome.value["core"], "qv-core");
        // Only a lower bound, because the number may differ from one machine to another.
        EXPECT_GE(outcome.value["threads"].get<unsigned>(), 1u);
    }
}

TEST(Application, HeartbeatRecordsItsTimeAndAnswersTheRestartCount) {
    NoEvents events;
    Application app(events);
    // Starting from 0 makes the check below meaningful: any other value must have been written by
    // the command.
    UI_HEARTBEAT_MS.store(0);
    // A count other than zero shows that the answer is read from the counter and is not a default.
    UI_RESTART_COUNT.store(2);
    const CommandOutcome outcome = call(app, "ui_alive", Json::object());
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.value, 2);
    EXPECT_NE(UI_HEARTBEAT_MS.load(), 0u);
    // Put back to zero, since the counter outlasts this test's Application and later tests in the
    // process would see 2.
    UI_RESTART_COUNT.store(0);
}

// One sequence whose steps build on each other: open the dialog, send a bad argument while it is
// open, then close it.
TEST(Application, CloseProtocolCommandsSetTheirFlags) {
    NoEvents events;
    Application app(events);
    EXPECT_TRUE(call(app, "frontend_ready", Json::object()).ok);
    EXPECT_TRUE(FRONTEND_READY.load());

    // A recognisable value, so that the checks can tell "left alone" (1234 after opening) from
    // "cleared" (0 after closing).
    LAST_CLOSE_MS.store(1234);
    EXPECT_TRUE(call(app, "close_dialog_state", Json{{"open", true}}).ok);
    EXPECT_TRUE(CLOSE_DIALOG_OPEN.load());
    EXPECT_EQ(LAST_CLOSE_MS.load(), 1234u);

    // Not a boolean: refused, nothing changes.
    const CommandOutcome refused = call(app, "close_dialog_state", Json{{"open", 1}});
    // The number 1 is not taken as true. The text names the argument, the command, and the type
    // and value received, and it is compared word for word.
    EXPECT_EQ(refused.error,
              "invalid args `open` for command `close_dialog_state`: invalid type: integer `1`, expected a "
              "boolean");
    // Still true from the opening above, so the refused call did not reset the flag.
    EXPECT_TRUE(CLOSE_DIALOG_OPEN.load());

    // Closing the dialog also forgets the last announced close request.
    EXPECT_TRUE(call(app, "close_dialog_state", Json{{"open", false}}).ok);
    EXPECT_FALSE(CLOSE_DIALOG_OPEN.load());
    // Opening left 1234 in place, so the zero comes from the closing call.
    EXPECT_EQ(LAST_CLOSE_MS.load(), 0u);
}

}  // namespace
}  // namespace wyr
