#pragma once
// The blocking work of svc_confirmed, svc_upload and svc_test: which service each name means,
// and the answer the page gets. Every failure text of a service passes through unchanged.
#include <optional>
#include <string>
#include <string_view>

#include "args.hpp"
#include "credentials.hpp"
#include "qrz_xml_client.hpp"
#include "qso_record.hpp"
#include "service_http.hpp"

namespace wyr::services {

// The confirmed contacts of "lotw", "eqsl" or "qrz" as ConfirmedQso objects, in the order read.
Result<Json> svc_confirmed_task(const ServiceProfile& profile, std::string_view source, std::string_view a,
                                std::string_view b, const std::optional<std::string>& since);

// The key svc_upload sends to `target`, from the credential store: empty when none is saved,
// "Unknown service" for a target without one.
Result<std::string> upload_key(CredentialStore& credentials, std::string_view target);

// The contact uploaded to "qrz" or "qslmaster"; the answer is the service's text.
Result<Json> svc_upload_task(const ServiceProfile& profile, std::string_view target, std::string_view key,
                             const log::QsoDto& qso);

// The login or key of "qrz", "qrzxml", "lotw", "eqsl" or "qslmaster" tried; a short text. The
// QRZ XML test empties `qrz_session` first, so that it always logs in afresh.
Result<Json> svc_test_task(const ServiceProfile& profile, QrzXmlSession& qrz_session, std::string_view service,
                           std::string_view a, std::string_view b);

}  // namespace wyr::services
