#include "service_commands.hpp"

#include "confirmations.hpp"
#include "qslmaster.hpp"

namespace wyr::services {
namespace {

Error unknown_service() {
    return Error{ErrorCode::invalid_argument, "Unknown service"};
}

// The QRZ Logbook and QRZ XML clients come with their own commands; until then their branches
// say so.
Error qrz_not_available() {
    return Error{ErrorCode::not_built, "QRZ is not available yet in this version."};
}

Json confirmed_list(std::string_view adif) {
    Json list = Json::array();
    for (const auto& record : wire::services::parse_confirmations(adif))
        list.push_back(confirmed_qso_json(record));
    return list;
}

}  // namespace

Result<Json> svc_confirmed_task(const ServiceProfile& profile, std::string_view source, std::string_view a,
                                std::string_view b, const std::optional<std::string>& since) {
    if (source == "lotw") {
        WYR_TRY(const std::string adif, lotw_report(profile, a, b, since));
        return confirmed_list(adif);
    }
    if (source == "eqsl") {
        WYR_TRY(const std::string adif, eqsl_inbox(profile, a, b, since));
        return confirmed_list(adif);
    }
    // QRZ Logbook FETCH, keeping the records whose QSL_RCVD is Y.
    if (source == "qrz") return qrz_not_available();
    return unknown_service();
}

Result<std::string> upload_key(CredentialStore& credentials, std::string_view target) {
    std::string_view entry;
    if (target == "qslmaster") {
        entry = "services.qslmaster_key";
    } else if (target == "qrz") {
        entry = "services.qrz_key";
    } else {
        return unknown_service();
    }
    WYR_TRY(const std::optional<std::string> key, credentials.get(entry));
    return key.value_or("");
}

Result<Json> svc_upload_task(const ServiceProfile& profile, std::string_view target, std::string_view key,
                             const log::QsoDto& qso) {
    if (target == "qslmaster") {
        WYR_TRY(std::string answer, qslmaster_upload(profile, key, qso));
        return Json(std::move(answer));
    }
    // QRZ Logbook INSERT of the record with the band in upper case.
    if (target == "qrz") return qrz_not_available();
    return unknown_service();
}

Result<Json> svc_test_task(const ServiceProfile& profile, std::string_view service, std::string_view a,
                           std::string_view b) {
    if (service == "lotw") {
        WYR_TRY(const std::string ignored, lotw_report(profile, a, b, "2099-01-01"));
        return Json("Login works");
    }
    if (service == "eqsl") {
        WYR_TRY(const std::string ignored, eqsl_inbox(profile, a, b, "209901010000"));
        return Json("Login works");
    }
    if (service == "qslmaster") {
        WYR_TRY(std::string answer, qslmaster_key_test(profile, a));
        return Json(std::move(answer));
    }
    // QRZ Logbook STATUS, and a QRZ XML lookup of W1AW with a fresh session.
    if (service == "qrz" || service == "qrzxml") return qrz_not_available();
    return unknown_service();
}

}  // namespace wyr::services
