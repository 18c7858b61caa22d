/*
 * Downloads confirmed contacts as ADIF text and turns parsed records into JSON. LoTW answers with
 * the report in one request; eQSL needs two, first a page that names the built file and then the
 * file itself. Both functions check the text as well as the HTTP result, because a refused login
 * can arrive as an ordinary page. Errors go back to the caller as they occur, and nothing is kept
 * between calls.
 */
#include "confirmations.hpp"

#include "service_hosts.hpp"
#include "web_address.hpp"
#include "wyr/wire/services/service_text.hpp"

namespace wyr::services {
namespace {

using wire::services::trim_white_space;

Error unexpected_eqsl() {
    return Error{ErrorCode::io, "Unexpected answer from eQSL"};
}

// The file's address when it is https on the inbox's own server: the password went there
// already, and nowhere else is trusted with what comes back.
std::optional<std::string> file_address(std::string_view inbox, std::string_view link) {
    const auto resolved = http::resolve_link(inbox, link);
    if (!resolved) return std::nullopt;
    const auto from = http::origin_of(inbox);
    const auto to = http::origin_of(*resolved);
    // The scheme is tested apart from the origin: if the inbox itself were at an http address, an
    // http link would have the same origin and still has to be refused.
    if (!from || !to || to->scheme != "https" || !(*from == *to)) return std::nullopt;
    return resolved;
}

}  // namespace

Result<std::string> lotw_report(const ServiceProfile& profile, std::string_view user,
                                std::string_view password, const std::optional<std::string>& since) {
    // Trimming serves only this check: the user name is sent as given. The password isn't trimmed
    // at all, since spaces may belong to it.
    if (trim_white_space(user).empty() || password.empty())
        return Error{ErrorCode::auth,
                     "LoTW isn't set up. Add your username and password in Settings, Online services."};
    std::vector<QueryPair> pairs = {{"login", std::string(user)},
                                    {"password", std::string(password)},
                                    {"qso_query", "1"},
                                    {"qso_qsl", "yes"},
                                    {"qso_qsldetail", "yes"}};
    // Without a date the parameter is left out entirely, not sent empty.
    if (since) pairs.push_back({"qso_qslsince", *since});
    WYR_TRY(std::string report,
            svc_http_get(profile, service_url(kLotwHost, "/lotwuser/lotwreport.adi"), pairs));
    // A completed request doesn't prove a report: the text itself may be a refusal, and that error
    // is passed on in its place.
    const Result<> checked = wire::services::check_lotw_answer(report);
    if (!checked.ok()) return checked.error();
    return report;
}

Result<std::string> eqsl_inbox(const ServiceProfile& profile, std::string_view user,
                               std::string_view password, const std::optional<std::string>& since) {
    if (trim_white_space(user).empty() || password.empty())
        return Error{ErrorCode::auth,
                     "eQSL isn't set up. Add your callsign and password in Settings, Online services."};
    std::vector<QueryPair> pairs = {
        {"UserName", std::string(user)}, {"Password", std::string(password)}, {"ConfirmedOnly", "1"}};
    if (since) pairs.push_back({"RcvdSince", *since});
    const std::string inbox = service_url(kEqslHost, "/qslcard/DownloadInBox.cfm");
    WYR_TRY(std::string page, svc_http_get(profile, inbox, pairs));
    // This sentence is the only sign of success looked for, so it is tested before the link; a
    // page without it counts as a failed login.
    if (page.find("Your ADIF log file has been built") == std::string::npos)
        return Error{ErrorCode::auth, "eQSL login failed: check your callsign and password"};
    const auto link = wire::services::eqsl_adi_link(page);
    if (!link) return unexpected_eqsl();
    const auto file = file_address(inbox, *link);
    if (!file) return unexpected_eqsl();
    // The query is empty: the credentials are not sent again with the file request.
    WYR_TRY(std::string adif, svc_http_get(profile, *file, {}));
    // The end-of-header tag tells ADIF from a web page. A file with a header and no records
    // passes, as an inbox with nothing new.
    if (wire::services::find_ignoring_ascii_case(adif, "<eoh>") == std::string_view::npos)
        return unexpected_eqsl();
    return adif;
}

Json confirmed_qso_json(const wire::services::ConfirmationRecord& record) {
    // The page's key is "grid", while the record's field is gridsquare; the other names agree.
    return Json{{"call", record.call},       {"band", record.band},   {"mode", record.mode},
                {"grid", record.gridsquare}, {"state", record.state}, {"country", record.country}};
}

}  // namespace wyr::services
