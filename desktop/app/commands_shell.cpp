/*
 * Adapts the shell's functions to the command handler signature: each handler reads its named
 * arguments, calls the function or sets a shared flag, and turns the outcome into a JSON value,
 * null or a failure. shell_commands binds the handlers to their names, all in sync mode.
 */
#include "commands_shell.hpp"

#include <optional>
#include <string>
#include <thread>

#include "applog.hpp"
#include "credentials.hpp"
#include "files.hpp"
#include "lib.hpp"
#include "shutdown.hpp"
#include "ui_heartbeat.hpp"

namespace wyr {
namespace {

CommandResult app_info(const Args&, const CallContext&) {
    return app_identity();
}

CommandResult ui_alive_command(const Args&, const CallContext&) {
    return ui_alive();
}

CommandResult frontend_ready(const Args&, const CallContext&) {
    FRONTEND_READY.store(true);
    return nullptr;
}

// Never answers: the program ends.
CommandResult quit_app(const Args&, const CallContext& ctx) {
    // There is no return statement after this call, so app_shutdown must not return; otherwise
    // control would run off the end of a function that owes a result.
    app_shutdown(ctx.state);
}

CommandResult close_dialog_state(const Args& args, const CallContext&) {
    const bool open = args.boolean("open");
    CLOSE_DIALOG_OPEN.store(open);
    // A closed dialog forgets the last announcement: the next click counts as a first one.
    if (!open) LAST_CLOSE_MS.store(0);
    return nullptr;
}

CommandResult applog_write_command(const Args& args, const CallContext&) {
    const std::string src = args.text("src");
    const std::string msg = args.text("msg");
    applog_write(src, msg);
    return nullptr;
}

CommandResult load_settings_command(const Args&, const CallContext&) {
    auto loaded = load_settings(system_credential_store());
    if (!loaded.ok()) return CommandResult::failure(loaded.error());
    const std::optional<std::string>& document = loaded.value();
    // The document goes out as one JSON string, not as a parsed object; null means that none was
    // loaded, which is not a failure.
    return document ? Json(*document) : Json(nullptr);
}

CommandResult save_settings_command(const Args& args, const CallContext&) {
    const std::string document = args.text("json");
    // The text is handed on as received; this handler does not parse it.
    const auto saved = save_settings(document, system_credential_store());
    if (!saved.ok()) return CommandResult::failure(saved.error());
    return nullptr;
}

}  // namespace

Json app_identity() {
    // The standard lets this be 0 when the count is unknown; the answer then says 1, so readers
    // get at least one thread.
    const unsigned threads = std::thread::hardware_concurrency();
    return {{"name", kProgramName},
            {"version", kProgramVersion},
            {"core", "qv-core"},
            {"threads", threads == 0 ? 1u : threads}};
}

CommandList shell_commands() {
    return {
        {"app_info", Mode::sync, app_info},
        {"applog_write", Mode::sync, applog_write_command},
        {"close_dialog_state", Mode::sync, close_dialog_state},
        {"frontend_ready", Mode::sync, frontend_ready},
        {"load_settings", Mode::sync, load_settings_command},
        {"quit_app", Mode::sync, quit_app},
        {"save_settings", Mode::sync, save_settings_command},
        {"ui_alive", Mode::sync, ui_alive_command},
    };
}

}  // namespace wyr
