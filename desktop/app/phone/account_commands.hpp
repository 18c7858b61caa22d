#pragma once
// The account commands: the terms version, sign-up, the e-mail code, linking this decoder to an
// account, and which account it is linked to. Each service command makes one request on the
// caller's (pool) thread and fails with the account error object in its details, as the page's
// account panel reads it. E-mail addresses and codes are trimmed; passwords never are.
#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "account_client.hpp"
#include "account_host.hpp"
#include "account_tokens.hpp"
#include "wyr/result.hpp"

namespace wyr::phone {

struct AccountCommandsOptions {
    AccountLimits limits = account_call_limits();
    std::chrono::milliseconds save_pause{200};  // between the save attempts of a new link
};

class AccountCommands {
public:
    AccountCommands(AccountHost& host, AccountTokens& tokens, AccountCommandsOptions options = {});

    Result<nlohmann::json> tos();
    Result<nlohmann::json> register_account(const std::string& email, const std::string& password,
                                            const std::string& tos_version);
    Result<nlohmann::json> verify(const std::string& email, const std::string& code);
    Result<nlohmann::json> resend(const std::string& email);
    // Stores the link, saves it, shows the new state and, with the feature on, fetches the
    // first token before it answers (whatever that fetch brings).
    Result<nlohmann::json> link(const std::string& email, const std::string& password);
    // The linked account's e-mail, or null.
    Result<nlohmann::json> email();

private:
    AccountClient client();
    Result<nlohmann::json> linked(const std::string& email, const std::string& password);

    AccountHost& host_;
    AccountTokens& tokens_;
    const AccountCommandsOptions options_;
};

// The name this computer is linked under: COMPUTERNAME, else HOSTNAME, when set and UTF-8
// (even empty), else "WYR Decoder".
std::string account_device_name();

// Leading and trailing Unicode White_Space removed, nothing else.
std::string trim_white_space(std::string_view text);

// The command's failure: the sentence as its text, the page's object as its details.
Error account_command_error(const remote::AccountError& error);

}  // namespace wyr::phone
