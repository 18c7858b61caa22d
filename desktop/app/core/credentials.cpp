/*
 * Keeps named secrets in the desktop's credential store through libsecret's blocking calls.
 * Entries share one schema and are told apart by their "entry" attribute, so get, set and remove
 * must pass the same attribute to reach the same item. Library errors become ErrorCode::io results
 * carrying the library's message.
 */
#include "credentials.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace wyr {
namespace {

const SecretSchema* credential_schema() {
    // Static because libsecret is handed a pointer to it on each call. The zeroed attributes after
    // the first one end the list, and name is read as a C string, so kAppIdentifier has to be
    // NUL-terminated.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = kAppIdentifier.data();
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// unique_ptr calls this only for a non-null error, so a call that succeeded needs no special case.
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

std::string store_failure(std::string_view what, const GError* error) {
    return std::string(what) + ": " + (error != nullptr ? error->message : "unknown error");
}

}  // namespace

Result<std::optional<std::string>> SecretServiceStore::get(std::string_view name) {
    using Answer = Result<std::optional<std::string>>;
    // A string_view need not end in a NUL, and the C calls below need one, hence the copy.
    const std::string entry(name);
    GError* raw_error = nullptr;
    // The attributes are name and value pairs closed by a final nullptr; without it the call would
    // read past its arguments.
    gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &raw_error, "entry",
                                                entry.c_str(), nullptr);
    const ErrorPtr error(raw_error);
    if (error) {
        return Answer::failure(
            ErrorCode::io,
            store_failure("Could not read a saved password from the system's credential store", error.get()));
    }
    // No secret and no error means there is no such entry: a success with an empty value, which
    // callers can tell from a failed read.
    if (secret == nullptr) return std::optional<std::string>();
    std::string value(secret);
    // libsecret's own release function has to free this buffer, and only after the copy above is
    // made.
    secret_password_free(secret);
    return std::optional<std::string>(std::move(value));
}

Result<> SecretServiceStore::set(std::string_view name, std::string_view secret) {
    const std::string entry(name);
    const std::string value(secret);
    // The store keeps C strings; a NUL would silently shorten the secret.
    if (value.find('\0') != std::string::npos) {
        return Result<>::failure(ErrorCode::invalid_argument, "A password cannot contain a NUL character.");
    }
    const std::string label = "WYR Decoder " + entry;
    GError* raw_error = nullptr;
    // Storing under an entry name that already exists in the collection replaces its secret.
    const gboolean stored =
        secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.c_str(), nullptr, &raw_error, "entry", entry.c_str(), nullptr);
    const ErrorPtr error(raw_error);
    // A false result may come without an error, which store_failure reports as "unknown error".
    if (!stored || error) {
        return Result<>::failure(
            ErrorCode::io,
            store_failure("Could not save a password in the system's credential store", error.get()));
    }
    return success();
}

Result<> SecretServiceStore::remove(std::string_view name) {
    const std::string entry(name);
    GError* raw_error = nullptr;
    // False without an error means there was no entry, which is fine.
    secret_password_clear_sync(credential_schema(), nullptr, &raw_error, "entry", entry.c_str(), nullptr);
    const ErrorPtr error(raw_error);
    if (error) {
        return Result<>::failure(
            ErrorCode::io,
            store_failure("Could not remove a saved password from the system's credential store",
                          error.get()));
    }
    return success();
}

CredentialStore& system_credential_store() {
    // Never destroyed: threads may still use it while the process exits.
    static auto* store = new SecretServiceStore;
    return *store;
}

}  // namespace wyr
