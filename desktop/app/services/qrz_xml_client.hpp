#pragma once
// The QRZ XML callsign service: a login gives a session key, which later lookups send in its
// place; the last key is kept for the run and renewed once when the service refuses it. The
// password rides in the login's query by the service's design: no error text holds the query.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "service_http.hpp"
#include "wyr/result.hpp"
#include "wyr/wire/qrz_xml.hpp"

namespace wyr::services {

// The one session slot of the run: the user name and key of the last login.
class QrzXmlSession {
public:
    // The key of a login made with exactly this user name (case counts), if any.
    std::optional<std::string> key_for(std::string_view user) const;
    void store(std::string user, std::string key);
    void clear();

private:
    // Guards user_ and key_; held only to copy or replace them, never during an exchange.
    mutable std::mutex mutex_;
    std::optional<std::string> user_;
    std::string key_;
};

struct QrzXmlClient {
    std::string url;
    ServiceProfile profile;
};

// The public service, or WYR_SERVICE_ENDPOINTS's "qrz_xml".
QrzXmlClient qrz_xml_client(const ServiceProfile& profile);

// Logs in and stores the key in the slot.
Result<std::string> qrz_xml_login(const QrzXmlClient& client, QrzXmlSession& session, std::string_view user,
                                  std::string_view password);

// The callsign's record, logging in first when the slot holds no key for the user, and once
// more when the service refuses the key.
Result<wire::QrzLookupResult> qrz_xml_lookup(const QrzXmlClient& client, QrzXmlSession& session, std::string_view user,
                                             std::string_view password, std::string_view callsign);

// The login test: always a fresh login, then a lookup of a known call.
Result<std::string> qrz_xml_test(const QrzXmlClient& client, QrzXmlSession& session, std::string_view user,
                                 std::string_view password);

}  // namespace wyr::services
