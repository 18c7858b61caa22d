#include "shell_subsystem.hpp"

#include <optional>
#include <string>
#include <utility>

#include "applog.hpp"
#include "commands_contract.hpp"
#include "credentials.hpp"
#include "file_commands.hpp"
#include "files.hpp"
#include "identity.hpp"
#include "ui_heartbeat.hpp"

namespace wyr {
namespace {

namespace manifest = contract::shell;

Result<Json> app_info(const CallContext&) {
    return app_identity();
}

Result<Json> ui_alive_command(const CallContext&) {
    return ui_alive();
}

Result<Json> applog_write_command(const manifest::ApplogWriteArgs& args, const CallContext&) {
    applog_write(args.src, args.msg);
    return nullptr;
}

Result<Json> load_settings_command(CredentialStore& credentials) {
    WYR_TRY(auto loaded, load_settings(credentials));
    const std::optional<std::string>& document = loaded;
    return document ? Json(*document) : Json(nullptr);
}

Result<Json> save_settings_command(const manifest::SaveSettingsArgs& args, CredentialStore& credentials) {
    const auto saved = save_settings(args.json, credentials);
    if (!saved.ok()) return saved.error();
    return nullptr;
}

Result<Json> write_text_file_command(const manifest::WriteTextFileArgs& args, const CallContext&) {
    WYR_TRY(const auto written,
            write_data_file(args.name, args.content, args.dir, args.append.value_or(false)));
    return written.string();
}

Result<Json> read_log_file_command(const manifest::ReadLogFileArgs& args, const CallContext&) {
    WYR_TRY(const auto read, read_log_file(args.path, args.sinceMs));
    return to_json(read);
}

}  // namespace

ShellSubsystem::ShellSubsystem(std::function<void()> quit, CredentialStore& credentials)
    : quit_(std::move(quit)), credentials_(credentials) {}

CommandList ShellSubsystem::commands() {
    const auto frontend_ready = [this](const CallContext&) -> Result<Json> {
        close_.frontend_ready.store(true);
        return nullptr;
    };
    const auto close_dialog_state = [this](const manifest::CloseDialogStateArgs& args,
                                           const CallContext&) -> Result<Json> {
        const bool open = args.open;
        close_.dialog_open.store(open);
        // A closed dialog forgets the last announcement: the next click counts as a first one.
        if (!open) close_.last_close_ms.store(0);
        return nullptr;
    };
    // The program's quit never returns, so quit_app is answered only by a test's action.
    const auto quit_app = [this](const CallContext&) -> Result<Json> {
        quit_();
        return nullptr;
    };
    return manifest::command_table({
        .app_info = app_info,
        .applog_write = applog_write_command,
        .close_dialog_state = close_dialog_state,
        .frontend_ready = frontend_ready,
        .load_settings = [this](const CallContext&) { return load_settings_command(credentials_); },
        .quit_app = quit_app,
        .read_log_file = read_log_file_command,
        .save_settings = [this](const manifest::SaveSettingsArgs& args,
                                const CallContext&) { return save_settings_command(args, credentials_); },
        .ui_alive = ui_alive_command,
        .write_text_file = write_text_file_command,
    });
}

}  // namespace wyr
