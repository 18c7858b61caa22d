/*
 * Turns downloaded confirmation logs into records and judges the pages that come with them. The
 * log parser walks the tags one after another, gathers fields in one current record and stores it
 * at the end-of-record tag. The two other functions stand apart from it: one tells a usable LoTW
 * answer from a failed login, the other finds the download link in an eQSL page. None of them
 * keeps state between calls.
 */
#include "wyr/wire/services/confirmations.hpp"

#include <cstdint>

#include "wyr/wire/ascii_text.hpp"
#include "wyr/wire/services/service_text.hpp"

namespace wyr::wire::services {
namespace {

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Expects the name in lower case. Codes are brought to one letter case so they compare equal
// whatever the sender wrote, while country and date keep theirs. Unknown names are ignored, and a
// repeated field replaces the earlier value.
void store_field(ConfirmationRecord& record, std::string_view name, std::string_view value) {
    value = trim_white_space(value);
    if (name == "call") {
        record.call = upper_case(value);
    } else if (name == "band") {
        record.band = lower_case(value);
    } else if (name == "mode") {
        record.mode = upper_case(value);
    } else if (name == "gridsquare") {
        record.gridsquare = upper_case(value);
    } else if (name == "state") {
        record.state = upper_case(value);
    } else if (name == "country") {
        record.country = std::string(value);
    } else if (name == "qso_date") {
        record.qso_date = std::string(value);
    } else if (name == "qsl_rcvd") {
        record.qsl_rcvd = upper_case(value);
    }
}

}  // namespace

std::vector<ConfirmationRecord> parse_confirmations(std::string_view adif) {
    std::size_t position = 0;
    // Without a header mark, parsing starts at the first character.
    if (const std::size_t header = find_ignoring_ascii_case(adif, "<eoh>"); header != std::string_view::npos)
        position = header + 5;

    std::vector<ConfirmationRecord> records;
    ConfirmationRecord record;
    for (;;) {
        const std::size_t open = adif.find('<', position);
        if (open == std::string_view::npos) break;
        const std::size_t close = adif.find('>', open);
        if (close == std::string_view::npos) break;
        position = close + 1;
        const std::string_view tag = adif.substr(open + 1, close - open - 1);
        const std::size_t colon = tag.find(':');
        const std::string name = ascii_lower(tag.substr(0, colon));
        if (name == "eor") {
            // A record without a call is dropped, and so is one still open when the text ends.
            if (!record.call.empty()) records.push_back(std::move(record));
            record = ConfirmationRecord{};
            continue;
        }
        if (colon == std::string_view::npos) continue;
        // A type may follow the length: "qso_date:8:d" gives "8". Without a second colon the count
        // is huge and substr stops at the end of the tag.
        const std::string_view length_text = tag.substr(colon + 1, tag.find(':', colon + 1) - colon - 1);
        const auto length = parse_unsigned<std::uint64_t>(trim_ascii(length_text));
        if (!length) continue;

        // The length is capped at the text that is left, still in 64 bits.
        std::size_t end =
            position + static_cast<std::size_t>(std::min<std::uint64_t>(*length, adif.size() - position));
        while (end < adif.size() && is_continuation_byte(adif[end])) ++end;
        store_field(record, name, adif.substr(position, end - position));
        // Continuing after the value keeps a '<' inside it from being read as a tag.
        position = end;
    }
    return records;
}

// The failure signs are tested first, so a web page is reported as a login problem even if it
// contains the header mark.
Result<> check_lotw_answer(std::string_view answer) {
    constexpr auto npos = std::string_view::npos;
    if (find_ignoring_ascii_case(answer, "<html") != npos ||
        find_ignoring_ascii_case(answer, "login failed") != npos)
        return Error{ErrorCode::auth, "LoTW login failed: check your username and password"};
    if (find_ignoring_ascii_case(answer, "<eoh>") != npos) return success();
    return Error{ErrorCode::io, "Unexpected answer from LoTW"};
}

// Takes the first href on the page and returns its quoted text unchanged. Either quote character
// works, but it must follow the equals sign directly and be closed by the same one.
std::optional<std::string> eqsl_adi_link(std::string_view page) {
    const std::size_t href = find_ignoring_ascii_case(page, "href=");
    if (href == std::string_view::npos || href + 5 >= page.size()) return std::nullopt;
    const char quote = page[href + 5];
    if (quote != '"' && quote != '\'') return std::nullopt;
    const std::size_t end = page.find(quote, href + 6);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(page.substr(href + 6, end - href - 6));
}

}  // namespace wyr::wire::services
