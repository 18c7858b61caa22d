#pragma once
// The requests of the maker's account service on the platform's HTTPS client: a new client for
// each request, so nothing carries over from one to the next; https only, redirects only to the
// same server, answers of at most 1 MiB, each request bounded in time. The account calls fail
// as the page's account panel reads them, the decoder's own calls (claim, token) by the link
// state they lead to. No text made here holds the address, the password or a secret.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "wyr/remote/account.hpp"

namespace wyr::phone {

struct AccountLimits {
    // For the whole request: connecting, redirects and reading the answer.
    std::chrono::milliseconds total_timeout{30'000};
    std::chrono::milliseconds connect_timeout{10'000};
    std::size_t max_body_bytes = 1024 * 1024;
};

// The account calls' limits (30 s) and the decoder calls' (15 s). Tests shorten them.
AccountLimits account_call_limits();
AccountLimits decoder_call_limits();

template <class T>
using AccountOutcome = std::variant<T, remote::AccountError>;
template <class T>
using DecoderOutcome = std::variant<T, remote::DecoderError>;

// The account itself: terms, sign-up, e-mail code, and linking this decoder.
class AccountClient {
public:
    explicit AccountClient(std::string_view relay_url, AccountLimits limits = account_call_limits());

    const std::string& base() const { return base_; }

    // The current terms version.
    AccountOutcome<std::string> fetch_web_info() const;
    // Always with the terms accepted: the page asks before it calls.
    AccountOutcome<std::monostate> register_account(const std::string& email, const std::string& password,
                                                    const std::string& tos_version) const;
    AccountOutcome<std::monostate> verify_email(const std::string& email, const std::string& code) const;
    AccountOutcome<std::monostate> resend_code(const std::string& email) const;
    // The identity to keep (the service's, or `device_id` when it gave an empty one) and the
    // decoder secret.
    AccountOutcome<remote::AccountLink> link_account(const std::string& email, const std::string& password,
                                                     const std::string& device_id, const std::string& name) const;

private:
    AccountOutcome<nlohmann::json> call(bool post, std::string_view path, const nlohmann::json* body) const;

    std::string base_;
    AccountLimits limits_;
};

// The decoder's own calls: the claim while a phone pairs, and the account token.
class DecoderClient {
public:
    explicit DecoderClient(std::string_view relay_url, AccountLimits limits = decoder_call_limits());

    // The program version the token call announces in X-WYR-Decoder-Version (left out when it
    // is no plain version text).
    DecoderClient& with_decoder_version(std::string version);

    // The decoder secret once the phone has claimed the decoder; none while it has not.
    DecoderOutcome<std::optional<std::string>> claim_decoder(const std::string& device_id,
                                                              const std::string& claim_code) const;
    DecoderOutcome<remote::TokenInfo> fetch_decoder_token(const std::string& device_id,
                                                          const std::string& decoder_secret) const;

private:
    DecoderOutcome<nlohmann::json> call(std::string_view path, const nlohmann::json& body,
                                        const std::optional<std::string>& version) const;

    std::string base_;
    std::string version_;
    AccountLimits limits_;
};

}  // namespace wyr::phone
