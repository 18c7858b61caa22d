#pragma once
// The confirmation downloads of LoTW (its report) and eQSL (its inbox, in two steps), both with
// the user's password in the query, and the records the page gets of them.
#include <optional>
#include <string>
#include <string_view>

#include "args.hpp"
#include "service_http.hpp"
#include "wyr/wire/services/confirmations.hpp"

namespace wyr::services {

// LoTW's report of confirmed contacts as ADIF, since the date given, if any. Fails without a
// request when the user (trimmed) or the password is empty; a web page or a refusal of the
// login, a text without ADIF header, and a failed request fail with their texts.
Result<std::string> lotw_report(const ServiceProfile& profile, std::string_view user,
                                std::string_view password, const std::optional<std::string>& since);

// eQSL's inbox as ADIF: the inbox page that builds the file, then the file its first link
// names. The link is followed only to https on the inbox's own server.
Result<std::string> eqsl_inbox(const ServiceProfile& profile, std::string_view user,
                               std::string_view password, const std::optional<std::string>& since);

// {"call", "band", "mode", "grid", "state", "country"}, the record as the page keeps it.
Json confirmed_qso_json(const wire::services::ConfirmationRecord& record);

}  // namespace wyr::services
