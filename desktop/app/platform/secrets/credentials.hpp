#pragma once
// The operating system's protected per-user credential store (the Secret
// Service through libsecret), which keeps the passwords, keys and PINs that
// must not be written to the program's own files.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "wyr/result.hpp"

namespace wyr {

// One entry per name. The store does not register what passes through it
// as a known secret (user names pass through too); callers that hold a
// password, key or PIN register it with register_known_secret.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored secret, none when there is no entry. Failure: the store
    // cannot be reached.
    virtual Result<std::optional<std::string>> get(std::string_view name) = 0;
    // Stores the secret, replacing an older one.
    virtual Result<> set(std::string_view name, std::string_view secret) = 0;
    // Removes the entry; no entry is no failure.
    virtual Result<> remove(std::string_view name) = 0;
};

// Entries of the Secret Service's default collection under the schema
// `schema_name` (the program's identifier), attribute "entry" = the name.
// Blocking D-Bus calls; safe from any thread.
class SecretServiceStore final : public CredentialStore {
public:
    explicit SecretServiceStore(std::string schema_name) : schema_name_(std::move(schema_name)) {}

    Result<std::optional<std::string>> get(std::string_view name) override;
    Result<> set(std::string_view name, std::string_view secret) override;
    Result<> remove(std::string_view name) override;

private:
    const std::string schema_name_;
};

}  // namespace wyr
