/*
 * Looks up callsigns at the QRZ XML service with a session key that is reused between lookups. A
 * lookup takes the key from the shared session slot or logs in to get one, and a login writes its
 * key back to the slot. When the service refuses the key, the lookup logs in again and repeats
 * once. The parsed answer is a variant, and each alternative is mapped to a record, a retry or an
 * error code.
 */
#include "qrz_xml_client.hpp"

#include "service_hosts.hpp"
#include "wyr/wire/services/service_text.hpp"

namespace wyr::services {
namespace {

constexpr char kAgent[] = "quorvane-decoder1.0";
constexpr char kUnexpected[] = "Unexpected answer from the QRZ XML service";
constexpr char kNotSetUp[] = "QRZ lookup isn't set up. Add your QRZ username and password in Settings, Online services.";

Error failed(std::string text, ErrorCode code = ErrorCode::http_status) { return Error{code, std::move(text)}; }

}  // namespace

std::optional<std::string> QrzXmlSession::key_for(std::string_view user) const {
    std::lock_guard lock(mutex_);
    // A slot filled for another user counts as empty, so changing the user name leads to a fresh
    // login.
    if (!user_ || *user_ != user) return std::nullopt;
    return key_;
}

void QrzXmlSession::store(std::string user, std::string key) {
    // Both values change under one lock, so a reader can't get one user's name with another's key.
    std::lock_guard lock(mutex_);
    user_ = std::move(user);
    key_ = std::move(key);
}

void QrzXmlSession::clear() {
    std::lock_guard lock(mutex_);
    // Resetting the name is what empties the slot, since key_for tests it first.
    user_.reset();
    key_.clear();
}

QrzXmlClient qrz_xml_client(const ServiceProfile& profile) { return {service_url(kQrzXmlHost, "/xml/current/"), profile}; }

Result<std::string> qrz_xml_login(const QrzXmlClient& client, QrzXmlSession& session, std::string_view user,
                                  std::string_view password) {
    WYR_TRY(const std::string answer,
            svc_http_get(client.profile, client.url,
                         {{"username", std::string(user)}, {"password", std::string(password)}, {"agent", kAgent}}));
    // No callsign is passed because a login asks for none.
    const wire::QrzXmlAnswer read = wire::parse_qrz_xml(answer, "");
    if (const auto* in = std::get_if<wire::qrz_xml::LoggedIn>(&read)) {
        // Stored only on success: a refused login leaves the slot as it was.
        session.store(std::string(user), in->key);
        return in->key;
    }
    if (const auto* refused = std::get_if<wire::qrz_xml::SessionRefused>(&read))
        return failed("QRZ login failed: " + refused->error, ErrorCode::auth);
    if (const auto* other = std::get_if<wire::qrz_xml::Failed>(&read))
        return failed("QRZ login failed: " + other->text, ErrorCode::auth);
    return failed(kUnexpected);
}

Result<wire::QrzLookupResult> qrz_xml_lookup(const QrzXmlClient& client, QrzXmlSession& session, std::string_view user,
                                             std::string_view password, std::string_view callsign) {
    // Checked before the slot is read, so missing credentials fail even when a key is held. The
    // user name is trimmed only for this test.
    if (password.empty() || wire::services::trim_white_space(user).empty()) return failed(kNotSetUp, ErrorCode::auth);
    std::optional<std::string> key = session.key_for(user);
    if (!key) {
        WYR_TRY(key, qrz_xml_login(client, session, user, password));
    }
    // Runs at most twice: a key refused on attempt 0 leads to a login, and a refusal on attempt 1
    // is returned as an error. Every other outcome returns at once.
    for (int attempt = 0;; ++attempt) {
        WYR_TRY(const std::string answer,
                svc_http_get(client.profile, client.url, {{"s", *key}, {"callsign", std::string(callsign)}}));
        wire::QrzXmlAnswer read = wire::parse_qrz_xml(answer, callsign);
        if (auto* found = std::get_if<wire::qrz_xml::Found>(&read)) return std::move(found->record);
        if (std::holds_alternative<wire::qrz_xml::LoggedIn>(read)) return failed(kUnexpected);
        if (const auto* other = std::get_if<wire::qrz_xml::Failed>(&read)) {
            // The error code depends on the reader's wording, so a change of that sentence there
            // must be made here too.
            const bool not_found = other->text.ends_with(" was not found on QRZ");
            return failed(other->text, not_found ? ErrorCode::not_found : ErrorCode::http_status);
        }
        // The other alternatives have returned by now. One added to the variant later would make
        // this std::get throw unless it is handled above.
        const auto& refused = std::get<wire::qrz_xml::SessionRefused>(read);
        if (attempt > 0) return failed(refused.error, ErrorCode::auth);
        WYR_TRY(key, qrz_xml_login(client, session, user, password));
    }
}

Result<std::string> qrz_xml_test(const QrzXmlClient& client, QrzXmlSession& session, std::string_view user,
                                 std::string_view password) {
    // Without this, a key kept from an earlier login would let the test succeed without trying the
    // password.
    session.clear();
    WYR_TRY(const auto found, qrz_xml_lookup(client, session, user, password, "W1AW"));
    (void)found;
    return std::string("Login works. Your QRZ subscription is active.");
}

}  // namespace wyr::services
