#pragma once
// The confirmations LoTW, eQSL and the QRZ Logbook send as ADIF: the records read from the
// download, LoTW's answer checked, and the link to the file eQSL's inbox page has built.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wyr/result.hpp"

namespace wyr::wire::services {

// One downloaded record; a field the record lacks is empty.
struct ConfirmationRecord {
    std::string call;        // trimmed, upper case
    std::string band;        // trimmed, lower case
    std::string mode;        // trimmed, upper case
    std::string gridsquare;  // trimmed, upper case
    std::string state;       // trimmed, upper case
    std::string country;     // trimmed
    std::string qso_date;    // trimmed
    std::string qsl_rcvd;    // trimmed, upper case
    bool operator==(const ConfirmationRecord&) const = default;
};

// The records behind the header (or from the start when there is none) that carry a call, in
// order. Field names in any letter case; each value is as long as its tag says, in bytes,
// ending with a whole character; a tag whose length is no number is passed over; a last
// record without "<eor>" is dropped.
std::vector<ConfirmationRecord> parse_confirmations(std::string_view adif);

// LoTW's answer is its report: "LoTW login failed: check your username and password" for a web
// page or its login refusal, "Unexpected answer from LoTW" for anything without a header.
Result<> check_lotw_answer(std::string_view answer);

// The quoted value of the first "href=" of eQSL's inbox page, in its own letter case; nothing
// when that first one is not quoted or not closed.
std::optional<std::string> eqsl_adi_link(std::string_view page);

}  // namespace wyr::wire::services
