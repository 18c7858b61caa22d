/*
 * Answers the page's shell commands by handing each to the function that does the work and turning
 * the outcome into JSON. Commands that need no state of the subsystem are free functions; the
 * others are lambdas over its members, such as the close state, the credential store, the file
 * manager and the sampler. A failure travels back as a Result, through WYR_TRY or an explicit
 * check, and commands with nothing to report answer null. commands() gathers both kinds into one
 * table.
 */
#include "shell_subsystem.hpp"

#include <optional>
#include <string>
#include <utility>

#include "applog.hpp"
#include "commands_contract.hpp"
#include "connectivity_check.hpp"
#include "credentials.hpp"
#include "file_commands.hpp"
#include "files.hpp"
#include "identity.hpp"
#include "maker_site.hpp"
#include "report_export.hpp"
#include "ui_heartbeat.hpp"
#include "update_check.hpp"
#include "usage_ping.hpp"

namespace wyr {
namespace {

namespace manifest = contract::shell;

// The identity, and the maker's site and support address that the page shows and links to.
Result<Json> app_info(const CallContext&) {
    // Starts from the shared identity and adds to this copy, so the two extra fields appear in
    // this answer alone.
    Json info = app_identity();
    info["maker_site"] = maker_web_url();
    info["support_address"] = support_address();
    return info;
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
    // The settings travel as one JSON string holding the document's text, not as a parsed object;
    // null tells the page that there is no document yet, which is not a failure.
    return document ? Json(*document) : Json(nullptr);
}

Result<Json> save_settings_command(const manifest::SaveSettingsArgs& args, CredentialStore& credentials) {
    const auto saved = save_settings(args.json, credentials);
    if (!saved.ok()) return saved.error();
    return nullptr;
}

Result<Json> write_text_file_command(const manifest::WriteTextFileArgs& args, const CallContext&) {
    // A page that leaves out append gets false. The answer is the path that write_data_file gives
    // back, not the name the page sent.
    WYR_TRY(const auto written,
            write_data_file(args.name, args.content, args.dir, args.append.value_or(false)));
    return written.string();
}

Result<Json> read_log_file_command(const manifest::ReadLogFileArgs& args, const CallContext&) {
    WYR_TRY(const auto read, read_log_file(args.path, args.sinceMs));
    return to_json(read);
}

Result<Json> write_binary_file_command(const manifest::WriteBinaryFileArgs& args, const CallContext&) {
    WYR_TRY(const auto written, write_binary_data_file(args.name, args.base64, args.dir));
    return written.string();
}

Result<Json> config_save_command(const manifest::ConfigSaveArgs& args, const CallContext&) {
    WYR_TRY(const auto written, save_config_backup(args.body));
    return written.string();
}

Result<Json> open_data_dir_command(const CallContext&) {
    WYR_TRY(const auto folder, app_data_dir());
    return folder.string();
}

Result<Json> crash_log_text_command(const CallContext&) {
    // A missing log is ordinary text here, so the page has something to display; crash_log_export
    // treats the same case as not_found, since there is nothing to save.
    return build_crash_log_text().value_or(std::string(kNoProgramLog) + "\n");
}

Result<Json> check_update_command(const CallContext&) {
    // Has no failure branch of its own: whatever the check returns goes through update_info,
    // together with the product page's address.
    return Json(update_info(check_update_blocking(maker_web_url()), product_page_url()));
}

Result<Json> net_check_command(const CallContext&) {
    WYR_TRY(const auto ms, net_check_blocking(connectivity_targets()));
    return ms;
}

Result<Json> send_ping_command(const manifest::SendPingArgs& args, const CallContext&) {
    // ping_body may give nothing, and then nothing is sent. The page gets null in both cases and
    // cannot tell them apart.
    if (const auto body = ping_body(args.installId, args.locale, args.state))
        send_ping_blocking(maker_web_url(), *body);
    return nullptr;
}

}  // namespace

// Only quit is owned; the credential store and the file manager are kept as references and must
// outlive this object.
ShellSubsystem::ShellSubsystem(std::function<void()> quit, CredentialStore& credentials, FileManager& files)
    : quit_(std::move(quit)), credentials_(credentials), files_(files) {}

// The lambdas capture this and read the members at call time, so the subsystem must outlive the
// table.
CommandList ShellSubsystem::commands() {
    const auto frontend_ready = [this](const CallContext&) -> Result<Json> {
        close_.frontend_ready.store(true);
        return nullptr;
    };
    const auto close_dialog_state = [this](const manifest::CloseDialogStateArgs& args,
                                           const CallContext&) -> Result<Json> {
        const bool open = args.open;
        // Opening the dialog leaves last_close_ms as it is; only closing it resets the value to 0.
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
    const auto diagnostics_text = [this](const manifest::DiagnosticsTextArgs& args,
                                         const CallContext&) -> Result<Json> {
        // rig_text_ is looked up on each call, so use_rig_diagnostics may follow commands(). The
        // member has no lock, so it must be set before commands can run on other threads.
        const std::string rig = rig_text_ ? rig_text_() : "\n\nRadio state now: not connected";
        return diagnostics_log_text(args.settingsSummary, rig);
    };
    const auto crash_log_export = [this](const CallContext&) -> Result<Json> {
        // Built once and checked before the export, so no file is written when there is no log.
        const auto text = build_crash_log_text();
        if (!text) return Result<Json>::failure(ErrorCode::not_found, std::string(kNoProgramLog));
        WYR_TRY(const auto saved, export_text_file("crash_log", *text, files_));
        return saved.string();
    };
    const auto reveal_file_command = [this](const manifest::RevealFileArgs& args,
                                            const CallContext&) -> Result<Json> {
        if (auto shown = reveal_file(args.path, files_); !shown.ok()) return shown.error();
        return nullptr;
    };
    const auto open_link = [this](const manifest::OpenLinkArgs& args, const CallContext&) -> Result<Json> {
        // The address comes from the page, so it must pass link_allowed before the file manager
        // sees it; a refused one is answered invalid_argument and nothing opens.
        if (!link_allowed(args.url))
            return Result<Json>::failure(ErrorCode::invalid_argument, std::string(kLinkNotAllowed));
        if (auto opened = files_.open_link(args.url); !opened.ok()) return opened.error();
        return nullptr;
    };
    const auto open_download_page = [this](const CallContext&) -> Result<Json> {
        // This address comes from the program and not from the page, which is why it skips
        // link_allowed. An empty one means that there is no page to open.
        const std::string page = product_page_url();
        if (page.empty())
            return Result<Json>::failure(ErrorCode::not_found, "This build names no product page to open.");
        if (auto opened = files_.open_link(page); !opened.ok()) return opened.error();
        return nullptr;
    };
    // Calls share the one sampler_ member instead of making a sampler each time.
    const auto sys_stats = [this](const CallContext&) -> Result<Json> { return Json(to_json(sampler_.sample())); };
    // Designated initializers must follow the order in which the table's fields are declared; an
    // entry put out of order does not compile.
    return manifest::command_table({
        .app_info = app_info,
        .applog_write = applog_write_command,
        .check_update = check_update_command,
        .close_dialog_state = close_dialog_state,
        .config_save = config_save_command,
        .crash_log_export = crash_log_export,
        .crash_log_text = crash_log_text_command,
        .diagnostics_text = diagnostics_text,
        .frontend_ready = frontend_ready,
        .load_settings = [this](const CallContext&) { return load_settings_command(credentials_); },
        .net_check = net_check_command,
        .open_data_dir = open_data_dir_command,
        .open_download_page = open_download_page,
        .open_link = open_link,
        .quit_app = quit_app,
        .read_log_file = read_log_file_command,
        .reveal_file = reveal_file_command,
        .save_settings = [this](const manifest::SaveSettingsArgs& args,
                                const CallContext&) { return save_settings_command(args, credentials_); },
        .send_ping = send_ping_command,
        .sys_stats = sys_stats,
        .ui_alive = ui_alive_command,
        .write_binary_file = write_binary_file_command,
        .write_text_file = write_text_file_command,
    });
}

}  // namespace wyr
