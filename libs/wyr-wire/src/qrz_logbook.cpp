/*
 * Turns the QRZ logbook service's text answers into counts, log ids and ADIF text, then filters
 * and merges the ADIF records. parse_qrz_kv splits an answer into named fields, and the parser for
 * each kind of request reads RESULT to choose between a value and an Error. On the ADIF side,
 * collect_fetch_page adds pages to a collector owned by the caller and relies on max_qrz_logid to
 * recognise records it has already taken, while slim_qrz_records cuts records down to the kept
 * fields. Tags are searched in a lower-cased copy but text is cut from the original, so
 * lower-casing must not shift byte positions.
 */
#include "wyr/wire/qrz_logbook.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "wyr/utf8.hpp"
#include "wyr/wire/ascii_text.hpp"
#include "wyr/wire/services/service_text.hpp"

namespace wyr::wire {
namespace {

using services::ascii_lower;
using services::lower_case;
using services::trim_white_space;

// The first `count` characters; a byte that starts no valid UTF-8 sequence counts as one.
std::string_view first_chars_lenient(std::string_view text, std::size_t count) {
    // `at` counts bytes while `n` counts characters: for "é5" and a count of 1 the result is the
    // two bytes of "é". A count beyond the end returns the whole text.
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        const auto c = decode_utf8(text.substr(at));
        at += c ? c->length : 1;
    }
    return text.substr(0, at);
}

constexpr char kDuplicate[] = "already in QRZ";

bool is_field_name_char(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

// Whether a field starts at `at`: three or more of A-Z and "_", then "=".
bool field_starts_at(std::string_view text, std::size_t at) {
    std::size_t run = 0;
    while (at + run < text.size() && is_field_name_char(text[at + run])) ++run;
    // An "&" inside a value therefore does not split it: in "A & B" the run after "&" is empty,
    // and "&AB=" has a run of only two.
    return run >= 3 && at + run < text.size() && text[at + run] == '=';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works in one pass from left to right and never rescans what it inserted. `from` must not be
// empty, because the search position would then never advance.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(text, at, hit - at);
        out.append(to);
    }
    out.append(text, at, std::string::npos);
    text = std::move(out);
}

// The pointer refers into `reply`, so it must not outlive that map; null means the field is
// absent.
const std::string* field(const QrzReply& reply, std::string_view name) {
    const auto it = reply.find(name);
    return it == reply.end() ? nullptr : &it->second;
}

Error refusal(ErrorCode code, const std::string& text) { return Error{code, text}; }

// AUTH and FAIL carry the service's own REASON; without one the whole answer is all there is.
Error reason_or_answer(const QrzReply& reply, std::string_view answer) {
    const std::string* reason = field(reply, "REASON");
    // RESULT is dereferenced without a test, so callers must have found it in the reply first.
    const ErrorCode code = *field(reply, "RESULT") == "AUTH" ? ErrorCode::auth : ErrorCode::http_status;
    return refusal(code, reason ? *reason : std::string(answer));
}

Error unexpected(std::string_view answer) {
    return refusal(ErrorCode::http_status, "Unexpected answer from QRZ: " + std::string(answer));
}

// Names are in lower case because slim_qrz_records compares them with lower-cased tags. The log id
// is among them so that max_qrz_logid still works on slimmed text.
constexpr std::array<std::string_view, 17> kKeptFields = {
    "call",       "band",     "freq",     "mode",    "submode",          "qso_date", "time_on",
    "gridsquare", "rst_sent", "rst_rcvd", "comment", "station_callsign", "operator", "my_gridsquare",
    "country",    "dxcc",     "app_qrzlog_logid",
};

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// Fields are cut apart before anything is decoded, so an encoded "%26" in a value cannot act as a
// separator. For "RESULT=OK&COUNT=3" the starts are 0 and 10, and the first part ends at 9, just
// before the "&".
QrzReply parse_qrz_kv(std::string_view answer) {
    const std::string_view text = trim_white_space(answer);
    // The first field is taken to start at 0 without a name check. Text with no "=" at all thus
    // yields an empty map rather than an error.
    std::vector<std::size_t> starts{0};
    for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
        if (field_starts_at(text, at + 1)) starts.push_back(at + 1);
    }
    QrzReply reply;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : text.size();
        const std::string_view part = text.substr(starts[i], end - starts[i]);
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = part.substr(0, eq);
        std::string_view value = part.substr(eq + 1);
        std::string decoded;
        if (name == "ADIF") {
            // A raw ADIF value keeps its "+" and "%"; only a form-encoded one is decoded.
            value = trim_white_space(value);
            const bool raw = value.find('<') != std::string_view::npos || value.find("&lt;") != std::string_view::npos;
            decoded = raw ? xml_unescape(value) : xml_unescape(form_url_decode(value));
        } else {
            decoded = form_url_decode(value);
        }
        // If a name occurs twice, the last value wins.
        reply.insert_or_assign(std::string(name), std::move(decoded));
    }
    return reply;
}

std::string form_url_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // "a%2Bb+c" becomes "a+b c". A "%" without two hex digits after it, as in "5%" or "%zz",
        // is copied as it stands.
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < bytes.size() && hex_value(bytes[i + 1]) >= 0 && hex_value(bytes[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    // Percent codes are decoded byte by byte and can form broken sequences, so the result is made
    // valid only once it is complete.
    return to_valid_utf8(out);
}

std::string xml_unescape(std::string_view text) {
    std::string out(text);
    replace_all(out, "&lt;", "<");
    replace_all(out, "&gt;", ">");
    replace_all(out, "&quot;", "\"");
    replace_all(out, "&apos;", "'");
    replace_all(out, "&#39;", "'");
    // This has to come last: "&amp;lt;" must end as "&lt;", but replacing "&amp;" first would let
    // the "&lt;" step turn it into "<".
    replace_all(out, "&amp;", "&");
    return out;
}

Result<std::uint64_t> parse_qrz_count(std::string_view answer) {
    const QrzReply reply = parse_qrz_kv(answer);
    const Error no_count = refusal(ErrorCode::http_status, "QRZ's answer had no COUNT: " + std::string(answer));
    if (reply.empty()) return no_count;
    const std::string* result = field(reply, "RESULT");
    // Tested before COUNT, so a refusal that also carries a count is still an error. A missing
    // RESULT is tolerated as long as COUNT is a readable number.
    if (result && (*result == "AUTH" || *result == "FAIL")) return reason_or_answer(reply, answer);
    const std::string* count = field(reply, "COUNT");
    if (!count) return no_count;
    const auto value = parse_unsigned<std::uint64_t>(trim_white_space(*count));
    if (!value) return no_count;
    return *value;
}

Result<std::string> parse_qrz_insert(std::string_view answer) {
    const QrzReply reply = parse_qrz_kv(answer);
    const std::string* result = field(reply, "RESULT");
    if (!result) return unexpected(answer);
    if (*result == "OK" || *result == "REPLACE") {
        const std::string* logid = field(reply, "LOGID");
        if (!logid) return refusal(ErrorCode::http_status, "No log id in QRZ's answer: " + std::string(answer));
        return *logid;
    }
    if (*result == "FAIL") {
        const std::string* reason = field(reply, "REASON");
        // A duplicate counts as success, since the contact is already in the logbook. The returned
        // string is then this fixed text and not a log id, so callers must not assume it is a
        // number.
        if (reason && lower_case(*reason).find("duplicate") != std::string::npos) return std::string(kDuplicate);
        return reason_or_answer(reply, answer);
    }
    if (*result == "AUTH") return reason_or_answer(reply, answer);
    return unexpected(answer);
}

Result<std::string> parse_qrz_fetch_page(std::string_view answer) {
    const QrzReply reply = parse_qrz_kv(answer);
    const std::string* result = field(reply, "RESULT");
    if (!result) return unexpected(answer);
    if (*result == "OK") {
        const std::string* adif = field(reply, "ADIF");
        // OK without ADIF means a page with no records, not a failure.
        if (!adif) return std::string();
        const std::size_t eoh = ascii_lower(*adif).find("<eoh>");
        // Drops everything through the header's end; 5 is the length of "<eoh>". Otherwise the
        // header would be collected as part of the first record.
        return eoh == std::string::npos ? *adif : adif->substr(eoh + 5);
    }
    if (*result == "FAIL") {
        const std::string* reason = field(reply, "REASON");
        // A refusal such as "no logs found" is treated as an empty page, so a fetch can end
        // normally. The match is on wording, and only applies when no ADIF came with it.
        if (reason && !field(reply, "ADIF") && lower_case(*reason).find("no ") != std::string::npos) return std::string();
        return reason_or_answer(reply, answer);
    }
    if (*result == "AUTH") return reason_or_answer(reply, answer);
    return unexpected(answer);
}

// Stricter than parse_qrz_fetch_page: a missing ADIF field is an error here, and any header stays
// in the returned text.
Result<std::string> parse_qrz_fetch_adif(std::string_view answer) {
    const QrzReply reply = parse_qrz_kv(answer);
    const std::string* result = field(reply, "RESULT");
    if (!result) return unexpected(answer);
    if (*result == "OK") {
        const std::string* adif = field(reply, "ADIF");
        if (!adif) return refusal(ErrorCode::http_status, "QRZ's answer had no ADIF");
        return *adif;
    }
    if (*result == "FAIL" || *result == "AUTH") return reason_or_answer(reply, answer);
    return unexpected(answer);
}

// Returns the highest log id in the text, or nullopt when none can be read. Damaged fields are
// skipped rather than failing the search.
std::optional<std::uint64_t> max_qrz_logid(std::string_view adif) {
    static constexpr std::string_view kMarker = "<app_qrzlog_logid:";
    const std::string lower = ascii_lower(adif);
    std::optional<std::uint64_t> best;
    for (std::size_t at = lower.find(kMarker); at != std::string::npos; at = lower.find(kMarker, at + kMarker.size())) {
        const std::size_t spec_start = at + kMarker.size();
        const std::size_t close = lower.find('>', spec_start);
        if (close == std::string::npos) continue;
        std::string_view spec = adif.substr(spec_start, close - spec_start);
        // Keeps only the length when a type follows it: "6:n" becomes "6". An unreadable length
        // counts as 0, which leaves an empty value.
        spec = spec.substr(0, spec.find(':'));
        const std::size_t length = parse_unsigned<std::size_t>(trim_white_space(spec)).value_or(0);
        const std::string_view value = first_chars_lenient(adif.substr(close + 1), length);
        const auto id = parse_unsigned<std::uint64_t>(trim_white_space(value));
        if (id && (!best || *id > *best)) best = id;
    }
    return best;
}

// Copies only the kept fields, so "<BAND:3>20M<NOTES:2>hi<EOR>" becomes "<BAND:3>20M<eor>" and a
// line break. Scanning stops at the first tag that is never closed, and what was gathered so far
// is returned.
std::string slim_qrz_records(std::string_view records) {
    const std::string lower = ascii_lower(records);
    std::string out;
    out.reserve(records.size() / 3);
    bool any = false;
    for (std::size_t at = 0;;) {
        const std::size_t open = records.find('<', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = records.find('>', open);
        if (close == std::string_view::npos) break;
        at = close + 1;
        const std::string_view tag = std::string_view(lower).substr(open + 1, close - open - 1);
        const std::size_t colon = tag.find(':');
        const std::string_view name = tag.substr(0, colon);
        if (name == "eor") {
            // A record that had no kept field leaves no trace, not even an end marker.
            if (any) out += "<eor>\n";
            any = false;
            continue;
        }
        // Tags without a length, such as "<eoh>", carry no value to step over, so the scan resumes
        // right after them.
        if (colon == std::string_view::npos) continue;
        // For "freq:6:n" the colons are at 4 and 6, giving a count of 1 and the text "6". Without
        // a second colon the count is huge and substr stops at the end of the tag.
        const std::string_view length_text = tag.substr(colon + 1, tag.find(':', colon + 1) - colon - 1);
        const auto length = parse_unsigned<std::size_t>(trim_white_space(length_text));
        if (!length) continue;
        // A length that counts characters where bytes were meant still ends on a whole one.
        std::size_t end = at + std::min(*length, records.size() - at);
        while (end < records.size() && is_continuation_byte(records[end])) ++end;
        if (std::find(kKeptFields.begin(), kKeptFields.end(), name) != kKeptFields.end()) {
            out.append(records.substr(open, end - open));
            any = true;
        }
        // Jumps over the value even when the field was dropped, so a "<" inside it is not mistaken
        // for a tag.
        at = end;
    }
    return out;
}

// Returns how many records were new, so a page that only repeats known ids gives 0. Text after the
// last "<eor>" is ignored.
std::size_t collect_fetch_page(FetchCollector& collector, std::string_view page) {
    ++collector.pages;
    const std::string lower = ascii_lower(page);
    std::size_t added = 0;
    std::size_t at = 0;
    for (std::size_t eor; (eor = lower.find("<eor>", at)) != std::string::npos;) {
        const std::string_view record = page.substr(at, eor + 5 - at);
        at = eor + 5;
        if (const auto id = max_qrz_logid(record)) {
            collector.max_logid = std::max(collector.max_logid, *id);
            // insert() reports false for an id already seen, on this page or an earlier one, and
            // the record is skipped. Records without an id cannot be compared, so they are always
            // added and counted separately.
            if (!collector.seen_logids.insert(*id).second) continue;
        } else {
            ++collector.without_logid;
        }
        collector.text.append(trim_white_space(record));
        collector.text += '\n';
        ++added;
    }
    return added;
}

}  // namespace wyr::wire
