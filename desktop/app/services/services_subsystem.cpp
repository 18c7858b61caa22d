/*
 * Binds each svc_ command to the function that does its work, passing on the arguments, the shared
 * client profile and, where needed, the QRZ XML session or the credential store. A handler returns
 * Json, or the Error that WYR_TRY passes through. Most results are converted here, while those of
 * svc_confirmed, svc_test and svc_upload arrive as Json already.
 */
#include "services_subsystem.hpp"

#include "commands_contract.hpp"
#include "psk_reports.hpp"
#include "qrz_download.hpp"
#include "qrz_logbook_client.hpp"
#include "service_commands.hpp"
#include "solar.hpp"
#include "upload_record.hpp"
#include "wyr/wire/services/service_text.hpp"

namespace wyr::services {

// The store is kept by reference and the profile as a copy, so only the store has to live on
// outside.
ServicesSubsystem::ServicesSubsystem(CredentialStore& credentials, ServiceProfile profile)
    : credentials_(credentials), profile_(profile) {}

CommandList ServicesSubsystem::commands() {
    namespace c = contract::services;
    // The handlers capture `this`, so the subsystem must outlive the list it returns and every
    // call still running.
    return c::command_table({
        .svc_confirmed = [this](const c::SvcConfirmedArgs& args, const CallContext&) -> Result<Json> {
            return svc_confirmed_task(profile_, args.source, args.a, args.b, args.since);
        },
        .svc_psk = [this](const c::SvcPskArgs& args, const CallContext&) -> Result<Json> {
            WYR_TRY(const auto reports, svc_psk_task(profile_, args.call, args.sinceS));
            return psk_json(reports);
        },
        .svc_qrz_count = [this](const c::SvcQrzCountArgs& args, const CallContext&) -> Result<Json> {
            WYR_TRY(const std::uint64_t count, qrz_count(qrz_logbook_client(profile_), args.key));
            return Json(count);
        },
        .svc_qrz_fetch_all = [this](const c::SvcQrzFetchAllArgs& args, const CallContext& ctx) -> Result<Json> {
            // Both hooks hold `ctx` by reference and are valid only during this call; they report
            // progress as events, while the records themselves come back as the command's result.
            QrzDownloadHooks hooks;
            hooks.progress = [&](std::uint64_t n) { ctx.events.emit("qrz-fetch", n); };
            hooks.note = [&](const std::string& note) { ctx.events.emit("qrz-fetch-note", note); };
            WYR_TRY(std::string records, qrz_fetch_all(qrz_logbook_client(profile_), args.key, hooks));
            return Json(std::move(records));
        },
        .svc_qrz_lookup = [this](const c::SvcQrzLookupArgs& args, const CallContext&) -> Result<Json> {
            // A view into args.call, not a copy, so it must not be used after the handler returns.
            const std::string_view call = wire::services::trim_white_space(args.call);
            WYR_TRY(const auto record,
                    qrz_xml_lookup(qrz_xml_client(profile_), qrz_session_, args.username, args.password, call));
            return wire::to_json(record);
        },
        .svc_solar = [this](const CallContext&) -> Result<Json> {
            WYR_TRY(const auto data, svc_solar_task(profile_));
            return solar_json(data);
        },
        .svc_test = [this](const c::SvcTestArgs& args, const CallContext&) -> Result<Json> {
            // Uses the same session object as svc_qrz_lookup, so a "qrzxml" test also affects the
            // lookups that follow it.
            return svc_test_task(profile_, qrz_session_, args.service, args.a, args.b);
        },
        .svc_upload = [this](const c::SvcUploadArgs& args, const CallContext&) -> Result<Json> {
            const log::QsoDto qso = upload_qso(args.qso);
            // The key is asked for at each upload and is not kept in the subsystem. An unknown
            // target already fails here, before any request.
            WYR_TRY(const std::string key, upload_key(credentials_, args.target));
            return svc_upload_task(profile_, args.target, key, qso);
        },
    });
}

}  // namespace wyr::services
