#include "services_subsystem.hpp"

#include "commands_contract.hpp"
#include "psk_reports.hpp"
#include "service_commands.hpp"
#include "solar.hpp"
#include "upload_record.hpp"

namespace wyr::services {

ServicesSubsystem::ServicesSubsystem(CredentialStore& credentials, ServiceProfile profile)
    : credentials_(credentials), profile_(profile) {}

CommandList ServicesSubsystem::commands() {
    namespace c = contract::services;
    return c::command_table({
        .svc_confirmed = [this](const c::SvcConfirmedArgs& args, const CallContext&) -> Result<Json> {
            return svc_confirmed_task(profile_, args.source, args.a, args.b, args.since);
        },
        .svc_psk = [this](const c::SvcPskArgs& args, const CallContext&) -> Result<Json> {
            WYR_TRY(const auto reports, svc_psk_task(profile_, args.call, args.sinceS));
            return psk_json(reports);
        },
        .svc_solar = [this](const CallContext&) -> Result<Json> {
            WYR_TRY(const auto data, svc_solar_task(profile_));
            return solar_json(data);
        },
        .svc_test = [this](const c::SvcTestArgs& args, const CallContext&) -> Result<Json> {
            return svc_test_task(profile_, args.service, args.a, args.b);
        },
        .svc_upload = [this](const c::SvcUploadArgs& args, const CallContext&) -> Result<Json> {
            const log::QsoDto qso = upload_qso(args.qso);
            WYR_TRY(const std::string key, upload_key(credentials_, args.target));
            return svc_upload_task(profile_, args.target, key, qso);
        },
    });
}

}  // namespace wyr::services
