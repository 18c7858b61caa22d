/*
 * Picks the service for a name the page sends, runs its blocking request and wraps the result as
 * Json. Confirmations arrive as ADIF text, are parsed and become a list; uploads and tests give a
 * short text. WYR_TRY hands a service's failure straight back to the caller, and a name that
 * matches no branch ends in the same "Unknown service" error everywhere. An upload takes two
 * steps: upload_key reads the key first, then svc_upload_task sends the contact with it.
 */
#include "service_commands.hpp"

#include "confirmations.hpp"
#include "qrz_logbook_client.hpp"
#include "qslmaster.hpp"
#include "upload_record.hpp"

namespace wyr::services {
namespace {

Error unknown_service() {
    return Error{ErrorCode::invalid_argument, "Unknown service"};
}

// Takes the text by value so that the callers can move it in and it can be freed here. The records
// must not point into it, since they are read after it is gone.
Json confirmed_list(std::string adif, bool only_received = false) {
    const auto records = wire::services::parse_confirmations(adif);
    // A report of many thousand records: its text goes before the page's list is built.
    std::string().swap(adif);
    Json list = Json::array();
    for (const auto& record : records) {
        // The match is exact: a record with "N" or an empty value is left out. LoTW and eQSL
        // reports skip this test, as the request itself asks for confirmed contacts.
        if (only_received && record.qsl_rcvd != "Y") continue;
        list.push_back(confirmed_qso_json(record));
    }
    return list;
}

}  // namespace

// For "lotw" and "eqsl", `a` is the user and `b` the password; for "qrz", `a` is the logbook key.
Result<Json> svc_confirmed_task(const ServiceProfile& profile, std::string_view source, std::string_view a,
                                std::string_view b, const std::optional<std::string>& since) {
    if (source == "lotw") {
        WYR_TRY(std::string adif, lotw_report(profile, a, b, since));
        return confirmed_list(std::move(adif));
    }
    if (source == "eqsl") {
        WYR_TRY(std::string adif, eqsl_inbox(profile, a, b, since));
        return confirmed_list(std::move(adif));
    }
    // The QRZ logbook holds every contact; only those with QSL_RCVD Y are confirmed.
    if (source == "qrz") {
        // Neither `b` nor `since` is used here, so a date given by the page does not narrow the
        // QRZ list.
        WYR_TRY(std::string adif, qrz_confirmations_adif(qrz_logbook_client(profile), a));
        return confirmed_list(std::move(adif), true);
    }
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
    // A key that was never saved is no error here: it becomes an empty text, and qslmaster_upload
    // then answers with its own "isn't set" message.
    return key.value_or("");
}

Result<Json> svc_upload_task(const ServiceProfile& profile, std::string_view target, std::string_view key,
                             const log::QsoDto& qso) {
    if (target == "qslmaster") {
        WYR_TRY(std::string answer, qslmaster_upload(profile, key, qso));
        return Json(std::move(answer));
    }
    if (target == "qrz") {
        // The record is turned into ADIF here for QRZ, while qslmaster_upload does that itself;
        // each service has its own flavour.
        WYR_TRY(std::string answer, qrz_insert(qrz_logbook_client(profile), key, qso_json_to_adif(qso, AdifFlavour::qrz)));
        return Json(std::move(answer));
    }
    return unknown_service();
}

// `a` and `b` are user and password for "lotw", "eqsl" and "qrzxml"; "qslmaster" and "qrz" take
// their key in `a` and ignore `b`.
Result<Json> svc_test_task(const ServiceProfile& profile, QrzXmlSession& qrz_session, std::string_view service,
                           std::string_view a, std::string_view b) {
    if (service == "lotw") {
        // The start date far ahead keeps the report free of contacts, so the call tries the login
        // without a long download. The text is dropped; only success counts.
        WYR_TRY(const std::string ignored, lotw_report(profile, a, b, "2099-01-01"));
        return Json("Login works");
    }
    if (service == "eqsl") {
        // The same date as for LoTW in the form eQSL takes, year to minute without separators:
        // 2099-01-01 00:00.
        WYR_TRY(const std::string ignored, eqsl_inbox(profile, a, b, "209901010000"));
        return Json("Login works");
    }
    if (service == "qslmaster") {
        WYR_TRY(std::string answer, qslmaster_key_test(profile, a));
        return Json(std::move(answer));
    }
    if (service == "qrz") {
        WYR_TRY(std::string answer, qrz_key_test(qrz_logbook_client(profile), a));
        return Json(std::move(answer));
    }
    if (service == "qrzxml") {
        WYR_TRY(std::string answer, qrz_xml_test(qrz_xml_client(profile), qrz_session, a, b));
        return Json(std::move(answer));
    }
    return unknown_service();
}

}  // namespace wyr::services
