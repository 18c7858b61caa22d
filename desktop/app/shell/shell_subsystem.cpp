#include "shell_subsystem.hpp"

#include <optional>
#include <string>
#include <utility>

#include "applog.hpp"
#include "credentials.hpp"
#include "file_commands.hpp"
#include "files.hpp"
#include "identity.hpp"
#include "ui_heartbeat.hpp"

namespace wyr {
namespace {

Result<Json> app_info(const Args&, const CallContext&) {
    return app_identity();
}

Result<Json> ui_alive_command(const Args&, const CallContext&) {
    return ui_alive();
}

Result<Json> applog_write_command(const Args& args, const CallContext&) {
    const std::string src = args.text("src");
    const std::string msg = args.text("msg");
    applog_write(src, msg);
    return nullptr;
}

Result<Json> load_settings_command(CredentialStore& credentials) {
    WYR_TRY(auto loaded, load_settings(credentials));
    const std::optional<std::string>& document = loaded;
    return document ? Json(*document) : Json(nullptr);
}

Result<Json> save_settings_command(const Args& args, CredentialStore& credentials) {
    const std::string document = args.text("json");
    const auto saved = save_settings(document, credentials);
    if (!saved.ok()) return saved.error();
    return nullptr;
}

Result<Json> write_text_file_command(const Args& args, const CallContext&) {
    WYR_TRY(const auto written, write_data_file(args.text("name"), args.text("content"), args.opt_text("dir"),
                                                args.opt_boolean("append").value_or(false)));
    return written.string();
}

Result<Json> read_log_file_command(const Args& args, const CallContext&) {
    WYR_TRY(const auto read, read_log_file(args.text("path"), args.opt_u64("sinceMs")));
    return to_json(read);
}

}  // namespace

ShellSubsystem::ShellSubsystem(std::function<void()> quit, CredentialStore& credentials)
    : quit_(std::move(quit)), credentials_(credentials) {}

CommandList ShellSubsystem::commands() {
    const auto frontend_ready = [this](const Args&, const CallContext&) -> Result<Json> {
        close_.frontend_ready.store(true);
        return nullptr;
    };
    const auto close_dialog_state = [this](const Args& args, const CallContext&) -> Result<Json> {
        const bool open = args.boolean("open");
        close_.dialog_open.store(open);
        // A closed dialog forgets the last announcement: the next click counts as a first one.
        if (!open) close_.last_close_ms.store(0);
        return nullptr;
    };
    // The program's quit never returns, so quit_app is answered only by a test's action.
    const auto quit_app = [this](const Args&, const CallContext&) -> Result<Json> {
        quit_();
        return nullptr;
    };
    const auto load_settings = [this](const Args&, const CallContext&) {
        return load_settings_command(credentials_);
    };
    const auto save_settings = [this](const Args& args, const CallContext&) {
        return save_settings_command(args, credentials_);
    };
    return {
        {"app_info", Mode::sync, app_info},
        {"applog_write", Mode::sync, applog_write_command},
        {"close_dialog_state", Mode::sync, close_dialog_state, Lane::control},
        {"frontend_ready", Mode::sync, frontend_ready, Lane::control},
        {"load_settings", Mode::sync, load_settings},
        {"quit_app", Mode::sync, quit_app, Lane::control},
        {"read_log_file", Mode::sync, read_log_file_command},
        {"save_settings", Mode::sync, save_settings},
        {"ui_alive", Mode::sync, ui_alive_command, Lane::control},
        {"write_text_file", Mode::sync, write_text_file_command},
    };
}

}  // namespace wyr
