#pragma once
// The QRZ Logbook API: one form POST per exchange (STATUS, INSERT, FETCH), each carrying the
// user's logbook key, and what the commands make of the answers. The answers are read by
// wyr-wire's QRZ readers; texts quoted from an answer are cut to an excerpt.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service_http.hpp"
#include "wyr/result.hpp"

namespace wyr::services {

// Where the Logbook API is reached and how long an exchange may take. A page of the whole
// download may take far longer than the other exchanges.
struct QrzLogbookClient {
    std::string api_url;
    ServiceProfile profile;
    ServiceProfile page_profile;
};

// The public API, or WYR_SERVICE_ENDPOINTS's "qrz_logbook", with `profile` for its exchanges
// and the same with 180 s for a page.
QrzLogbookClient qrz_logbook_client(const ServiceProfile& profile);

// STATUS, INSERT (with `adif`) or a plain FETCH: the answer's body, whatever it says. Fails
// before any traffic when the key is blank, and on no answer or an error status.
Result<std::string> qrz_logbook_post(const QrzLogbookClient& client, std::string_view key, std::string_view action,
                                     std::optional<std::string_view> adif = std::nullopt);

// One page of the paged FETCH with its OPTION ("MAX:250,AFTERLOGID:{id}").
Result<std::string> qrz_logbook_fetch_page(const QrzLogbookClient& client, std::string_view key, std::string_view option);

// A reader's refusal with any answer it quotes cut to an excerpt.
Error quoted(Error error);

// How many contacts the logbook holds; the key is trimmed.
Result<std::uint64_t> qrz_count(const QrzLogbookClient& client, std::string_view key);

// Adds one ADIF record: its new log id, or "already in QRZ".
Result<std::string> qrz_insert(const QrzLogbookClient& client, std::string_view key, std::string_view adif_record);

// The key test's answer: "Works: {n} contacts in your QRZ logbook".
Result<std::string> qrz_key_test(const QrzLogbookClient& client, std::string_view key);

// The whole logbook as one ADIF document, header included, for its confirmations.
Result<std::string> qrz_confirmations_adif(const QrzLogbookClient& client, std::string_view key);

}  // namespace wyr::services
