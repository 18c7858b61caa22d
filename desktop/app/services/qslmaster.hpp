#pragma once
// QSL Master's upload of one contact and its key test: one POST of one ADIF record, the user's
// API key as the Authorization header.
#include <string>
#include <string_view>

#include "qso_record.hpp"
#include "service_http.hpp"

namespace wyr::services {

// The POST of `adif` with the key as passed: every status comes back with its body (an empty one
// when it broke off). Fails without a request for a key with control characters.
Result<ServiceAnswer> qslmaster_post_adif(const ServiceProfile& profile, std::string_view key,
                                          std::string_view adif);

// The contact's record uploaded: the id QSL Master gives it, "queued" or "already queued".
Result<std::string> qslmaster_upload(const ServiceProfile& profile, std::string_view key,
                                     const log::QsoDto& qso);

// An empty record sent: "Key accepted" only when QSL Master refuses the record (422), not the key.
Result<std::string> qslmaster_key_test(const ServiceProfile& profile, std::string_view key);

}  // namespace wyr::services
