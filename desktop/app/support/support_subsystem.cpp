#include "support_subsystem.hpp"

#include "applog.hpp"
#include "args.hpp"
#include "cat_log.hpp"
#include "commands_contract.hpp"
#include "corrected_clock.hpp"
#include "files.hpp"

namespace wyr::support {
namespace {

namespace manifest = contract::support;

// The extra files of a package: a list of [file name, text] pairs.
std::vector<std::pair<std::string, std::string>> read_extra(const contract::Member& member) {
    const Json& given = member.raw();
    const auto refused = [] {
        throw ArgumentError(
            argument_error_text("support_save_package", "extra", "expected a list of [file name, text] pairs"));
    };
    std::vector<std::pair<std::string, std::string>> extra;
    if (!given.is_array()) refused();
    for (const Json& entry : given) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string()) refused();
        extra.emplace_back(entry[0].get<std::string>(), entry[1].get<std::string>());
    }
    return extra;
}

}  // namespace

SupportSubsystem::SupportSubsystem(SupportSetup setup) : desk_(std::move(setup)) {}

CommandList SupportSubsystem::commands() {
    SupportDesk& desk = desk_;
    return manifest::command_table({
        .support_create = [&desk](const manifest::SupportCreateArgs& args,
                                  const CallContext&) {
            return desk.create(args.category, args.subject, args.body, args.deviceInfo);
        },
        .support_get = [&desk](const manifest::SupportGetArgs& args, const CallContext&) { return desk.get(args.id); },
        .support_list = [&desk](const CallContext&) { return desk.list(); },
        .support_log_preview = [&desk](const manifest::SupportLogPreviewArgs& args,
                                       const CallContext&) -> Result<Json> { return desk.support_log_text(args.uiText); },
        .support_paired = [&desk](const CallContext&) -> Result<Json> { return desk.paired(); },
        .support_reply = [&desk](const manifest::SupportReplyArgs& args,
                                 const CallContext&) { return desk.reply(args.id, args.body); },
        .support_save_package = [&desk](const manifest::SupportSavePackageArgs& args,
                                        const CallContext&) -> Result<Json> {
            PackageRequest request{args.category, args.subject, args.body,    args.deviceInfo,
                                   args.uiText,   args.shotName, args.shotB64, read_extra(args.extra)};
            WYR_TRY(std::string folder, desk.save_package(request));
            return folder;
        },
        .support_upload_log = [&desk](const manifest::SupportUploadLogArgs& args,
                                      const CallContext&) { return desk.upload_log(args.id, args.uiText); },
        .support_upload_screenshot = [&desk](const manifest::SupportUploadScreenshotArgs& args,
                                             const CallContext&) {
            return desk.upload_screenshot(args.id, args.name, args.mime, args.dataB64);
        },
        .support_upload_text = [&desk](const manifest::SupportUploadTextArgs& args,
                                       const CallContext&) { return desk.upload_text(args.id, args.name, args.text); },
    });
}

SupportSetup program_support_setup(std::function<std::optional<phone::DecoderCredentials>()> credentials) {
    return SupportSetup{
        .credentials = std::move(credentials),
        .program_log_tail = [](std::size_t lines) { return read_program_log_tail(lines); },
        .cat_log = [] { return transmit::cat_log().snapshot(); },
        .documents_dir = [] { return shared_documents_dir(); },
        .now_ms = [] { return corrected_now_ms(); },
        .files = &desktop_file_manager(),
    };
}

}  // namespace wyr::support
