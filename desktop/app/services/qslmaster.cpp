/*
 * Sends one ADIF record to QSL Master as a form field and turns the status and body that come back
 * into a short text or an Error. The upload and the key test share one POST, which checks the key
 * and the address before any request goes out. They differ in how they read the status: the upload
 * wants a 2xx or a 409, the key test a 422, and a 401 is an auth error in both.
 */
#include "qslmaster.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "service_hosts.hpp"
#include "upload_record.hpp"
#include "wyr/wire/services/qslmaster_reply.hpp"
#include "wyr/wire/services/service_text.hpp"

namespace wyr::services {
namespace {

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there, so
// below 0x20, and would count as a control character.
bool has_control_characters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The status goes into the details as a number too, so a caller need not read it out of the text.
Error status_failure(long status, std::string text) {
    return Error{
        status == 401 ? ErrorCode::auth : ErrorCode::http_status, std::move(text), {{"status", status}}};
}

}  // namespace

Result<ServiceAnswer> qslmaster_post_adif(const ServiceProfile& profile, std::string_view key,
                                          std::string_view adif) {
    // A line break in a header would start a header of its own.
    if (has_control_characters(key))
        return Error{
            ErrorCode::invalid_argument,
            "The QSL Master API key holds characters that cannot be sent. Enter it again in Settings, "
            "Online services."};
    const std::string url = service_url(kQslMasterHost, "/api/add-adif");
    // Stops here because without a base address there is nothing to send the request to.
    if (url.empty()) return Error{ErrorCode::not_built, "This build names no address for QSL Master."};
    auto answer = svc_http_post_form(profile, url, {{"ADIF", std::string(adif)}},
                                     {{"Authorization", std::string(key), true}});
    // The status had arrived before the body broke off, and for some statuses it is enough: a 409
    // still becomes "already queued" in qslmaster_upload. If the details hold no status, 0 is
    // used, which lies outside 200 to 299 and so ends as a failure.
    if (!answer.ok() && answer.error().details.is_object() &&
        answer.error().details.value("during_body", false))
        return ServiceAnswer{answer.error().details.value("status", 0L), ""};
    return answer;
}

Result<std::string> qslmaster_upload(const ServiceProfile& profile, std::string_view key,
                                     const log::QsoDto& qso) {
    // Trimmed for this test only; the key goes out as it was passed, outer blanks included.
    if (wire::services::trim_white_space(key).empty())
        return Error{ErrorCode::auth, "QSL Master API key isn't set. Add it in Settings, Online services."};
    WYR_TRY(const ServiceAnswer answer,
            qslmaster_post_adif(profile, key, qso_json_to_adif(qso, AdifFlavour::qslmaster)));
    if (answer.status >= 200 && answer.status <= 299) {
        // A 2xx alone is not success: the body must also parse as a reply, or the operator sees an
        // excerpt of it as an io error.
        if (auto accepted = wire::services::parse_qslmaster_reply(answer.body)) return std::move(*accepted);
        return Error{ErrorCode::io, "Unexpected answer from QSL Master: " + body_excerpt(answer.body)};
    }
    // A contact sent a second time counts as a success, so repeating an upload shows no error.
    if (answer.status == 409) return std::string("already queued");
    // The message found in the body is preferred to the raw body: a 422 whose message is "Bad
    // band" reads "422: Bad band".
    const auto message = wire::services::qslmaster_error_message(answer.body);
    return status_failure(
        answer.status, fmt::format("{}: {}", answer.status, body_excerpt(message ? *message : answer.body)));
}

Result<std::string> qslmaster_key_test(const ServiceProfile& profile, std::string_view key) {
    WYR_TRY(const ServiceAnswer answer, qslmaster_post_adif(profile, key, "<eor>"));
    if (answer.status == 401) return status_failure(401, "Invalid or missing API key");
    // Other statuses, even a 200, fall through to the failure below, because only the refusal of
    // the record shows that the key was let through.
    if (answer.status == 422) return std::string("Key accepted");
    return status_failure(
        answer.status, fmt::format("Unexpected answer ({}): {}", answer.status, body_excerpt(answer.body)));
}

}  // namespace wyr::services
