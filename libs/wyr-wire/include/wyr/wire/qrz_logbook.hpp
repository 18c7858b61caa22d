#pragma once
// The answers of the QRZ Logbook API as text: its "NAME=value&…" fields, one reader per kind of
// answer, the log id of a downloaded record, and the collector that joins the pages of a whole
// logbook download. The requests themselves are desktop/app's.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "wyr/result.hpp"

namespace wyr::wire {

using QrzReply = std::map<std::string, std::string, std::less<>>;

// The answer's fields by name. A field starts at the beginning and behind every "&" followed by
// three or more of A-Z and "_" and then "="; any other "&" belongs to the value, as an ADIF
// value may hold "&amp;". A later field of the same name wins.
QrzReply parse_qrz_kv(std::string_view answer);

// "+" as a blank and "%XY" as its byte; a "%" without two hex digits stays. Malformed UTF-8 in
// the result becomes U+FFFD.
std::string form_url_decode(std::string_view bytes);

// The five XML entities and "&#39;", "&amp;" last, so that an escaped "&amp;lt;" stays "&lt;".
std::string xml_unescape(std::string_view text);

// STATUS: the logbook's contact count, or the service's refusal.
Result<std::uint64_t> parse_qrz_count(std::string_view answer);

// INSERT: the new record's log id, "already in QRZ" for a duplicate, or the refusal.
Result<std::string> parse_qrz_insert(std::string_view answer);

// One FETCH page: the ADIF records behind the header, possibly none. A FAIL whose REASON says
// "no …" without any ADIF is the logbook's end and gives the empty text.
Result<std::string> parse_qrz_fetch_page(std::string_view answer);

// A plain FETCH for confirmations: the whole ADIF document, header included.
Result<std::string> parse_qrz_fetch_adif(std::string_view answer);

// The highest APP_QRZLOG_LOGID value in the text (field name in any letter case); none when no
// such field holds a number.
std::optional<std::uint64_t> max_qrz_logid(std::string_view adif);

// The records with only the fields the program reads of a downloaded contact (call, band,
// frequency, mode, date and time, grid, reports, comment, own station, country and the log
// id), each field as it was written and each record ending in "<eor>" and a line feed. A QRZ record carries some forty fields; a logbook of 100,000 contacts must
// still reach the page in one answer.
std::string slim_qrz_records(std::string_view records);

// Joins the pages of one logbook download, each record once. Records are told apart by their
// log id; records without one are always kept. Contacts collected = seen_logids.size() +
// without_logid = the records in text.
struct FetchCollector {
    // The collected records, each trimmed and followed by a line feed.
    std::string text;
    std::unordered_set<std::uint64_t> seen_logids;
    std::uint64_t without_logid = 0;
    // Highest id met so far, duplicates included: the next page is asked for after it.
    std::uint64_t max_logid = 0;
    std::uint32_t pages = 0;

    std::uint64_t count() const { return seen_logids.size() + without_logid; }
};

// Adds the new records of one page (ADIF text whose records end in "<eor>", any letter case)
// and answers how many it added. Text after the last "<eor>" is dropped; a header before the
// first record stays part of that record.
std::size_t collect_fetch_page(FetchCollector& collector, std::string_view page);

}  // namespace wyr::wire
