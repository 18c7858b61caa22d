/*
 * Exchanges form posts with the QRZ logbook service and turns the answers into counts, ids or ADIF
 * text. Every request goes through one local post function, which refuses a blank key and turns
 * error statuses into errors. The functions above it choose the action and pass the body to a
 * reader, whose error text is shortened before it is returned. The client object only carries the
 * address and the two timing profiles.
 */
#include "qrz_logbook_client.hpp"

#include <fmt/format.h>

#include "service_hosts.hpp"
#include "wyr/wire/services/service_text.hpp"
#include "wyr/wire/qrz_logbook.hpp"

namespace wyr::services {
namespace {

constexpr char kNoKey[] = "QRZ Logbook API key isn't set. Add it in Settings, Online services.";

// The key is passed separately just for the blank check; what gets sent is the copy already in the
// fields.
Result<std::string> post(const QrzLogbookClient& client, const ServiceProfile& profile, std::string_view key,
                         std::vector<QueryPair> fields) {
    if (wire::services::trim_white_space(key).empty()) return Result<std::string>::failure(ErrorCode::auth, kNoKey);
    WYR_TRY(ServiceAnswer answer, svc_http_post_form(profile, client.api_url, fields));
    // The status is also attached as data, so a caller needn't read it from the text. Below 400
    // the body is returned unjudged, even if it says FAIL.
    if (answer.status >= 400)
        return Error{ErrorCode::http_status, status_error_text(answer.status), {{"status", answer.status}}};
    return std::move(answer.body);
}

template <class T>
Result<T> quoted_result(Result<T> result) {
    // A success passes through unchanged; only an error text is shortened.
    if (result.ok()) return result;
    return quoted(result.error());
}

}  // namespace

QrzLogbookClient qrz_logbook_client(const ServiceProfile& profile) {
    QrzLogbookClient client{service_url(kQrzLogbookHost, "/api"), profile, profile};
    // Changes only the copy used for pages, so the other exchanges keep the caller's timeout.
    client.page_profile.total_timeout = std::chrono::seconds(180);
    return client;
}

Result<std::string> qrz_logbook_post(const QrzLogbookClient& client, std::string_view key, std::string_view action,
                                     std::optional<std::string_view> adif) {
    std::vector<QueryPair> fields{{"KEY", std::string(key)}, {"ACTION", std::string(action)}};
    // The field is left out when there is no record, as for STATUS and a plain FETCH.
    if (adif) fields.push_back({"ADIF", std::string(*adif)});
    return post(client, client.profile, key, std::move(fields));
}

Result<std::string> qrz_logbook_fetch_page(const QrzLogbookClient& client, std::string_view key, std::string_view option) {
    return post(client, client.page_profile, key,
                {{"KEY", std::string(key)}, {"ACTION", "FETCH"}, {"OPTION", std::string(option)}});
}

Error quoted(Error error) {
    // Only the text changes; the error's code and data stay as they were.
    error.text = body_excerpt(error.text);
    return error;
}

Result<std::uint64_t> qrz_count(const QrzLogbookClient& client, std::string_view key) {
    // The key is trimmed here because the post function trims only for its check and sends the key
    // as given.
    WYR_TRY(const std::string answer, qrz_logbook_post(client, wire::services::trim_white_space(key), "STATUS"));
    return quoted_result(wire::parse_qrz_count(answer));
}

Result<std::string> qrz_insert(const QrzLogbookClient& client, std::string_view key, std::string_view adif_record) {
    WYR_TRY(const std::string answer, qrz_logbook_post(client, key, "INSERT", adif_record));
    return quoted_result(wire::parse_qrz_insert(answer));
}

Result<std::string> qrz_key_test(const QrzLogbookClient& client, std::string_view key) {
    WYR_TRY(const std::string answer, qrz_logbook_post(client, key, "STATUS"));
    // A key counts as working only if the answer holds a readable count, not merely because the
    // request succeeded.
    WYR_TRY(const std::uint64_t count, quoted_result(wire::parse_qrz_count(answer)));
    return fmt::format("Works: {} contacts in your QRZ logbook", count);
}

Result<std::string> qrz_confirmations_adif(const QrzLogbookClient& client, std::string_view key) {
    // Without an OPTION this asks for everything at once, under the ordinary timeout and not the
    // longer one for pages.
    WYR_TRY(const std::string answer, qrz_logbook_post(client, key, "FETCH"));
    return quoted_result(wire::parse_qrz_fetch_adif(answer));
}

}  // namespace wyr::services
