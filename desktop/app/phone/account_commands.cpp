/*
 * Runs the account requests of the page's panel and turns each outcome into JSON or into an error
 * that carries the panel's object. A service command builds a client for the host's current relay
 * address, makes its request inside guarded and puts a failure through the shared error mapping.
 * Linking goes on from there: the new identity is stored and saved, the token bookkeeping reset,
 * the state shown and, with the feature on, a token fetched. The fetch must come last, because it
 * reads the stored secret and the bookkeeping back through the host.
 */
#include "account_commands.hpp"

#include <cstdlib>
#include <thread>

#include "applog.hpp"
#include "wyr/utf8.hpp"

namespace wyr::phone {
namespace {

using nlohmann::json;
using remote::AccountError;

constexpr const char* kLinkNotSaved =
    "Could not save the account link to disk. Check the program's data folder and try again.";
// Counts the attempts after the first: with the default pause of 200 ms, a link that cannot be
// written is given up after four attempts and about 600 ms.
constexpr int kLinkSaveRetries = 3;

// The UTF-8 forms of the Unicode White_Space characters.
constexpr std::string_view kWhiteSpace[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
    "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
    "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80",
};

// The byte length of one white-space character at the start, or 0 for none. Whole UTF-8 sequences
// are matched, so a cut never splits a character.
std::size_t leading_space(std::string_view text) {
    for (const std::string_view space : kWhiteSpace)
        if (text.starts_with(space)) return space.size();
    return 0;
}

std::size_t trailing_space(std::string_view text) {
    for (const std::string_view space : kWhiteSpace)
        if (text.ends_with(space)) return space.size();
    return 0;
}

// The service's own payload is dropped: on success the answer is the caller's value, on failure
// the mapped error.
template <class T>
Result<json> answered(const AccountOutcome<T>& outcome, json value) {
    if (const auto* failure = std::get_if<AccountError>(&outcome)) return account_command_error(*failure);
    return value;
}

// A fault of our own still answers with the account error object the panel reads; the
// program log has the details.
template <class F>
Result<json> guarded(const char* where, F&& run) {
    try {
        return run();
    } catch (...) {
        log_panic(where);
    }
    // Reached only after a catch, since a normal run returns inside the try. Status 0 without the
    // offline flag maps to ErrorCode::io.
    return account_command_error(
        AccountError{0, std::nullopt, "internal error: the request failed unexpectedly", false});
}

std::optional<std::string> usable_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string trim_white_space(std::string_view text) {
    // Each pass cuts one character and measures again, so mixed runs go too: a no-break space and
    // then a blank take two passes, of 2 bytes and 1. Empty text measures 0 and ends the loop.
    for (std::size_t cut = leading_space(text); cut != 0; cut = leading_space(text)) text.remove_prefix(cut);
    for (std::size_t cut = trailing_space(text); cut != 0; cut = trailing_space(text)) text.remove_suffix(cut);
    return std::string(text);
}

std::string account_device_name() {
    if (auto name = usable_variable("COMPUTERNAME")) return *name;
    if (auto name = usable_variable("HOSTNAME")) return *name;
    return "WYR Decoder";
}

Error account_command_error(const AccountError& error) {
    ErrorCode code = ErrorCode::io;
    // Offline wins over any status. Then 401 and 403 give auth, other values from 400 up, such as
    // 409 or 500, give http_status, and the rest, with the 0 of faults raised here, stays io.
    if (error.offline)
        code = ErrorCode::offline;
    else if (error.status == 401 || error.status == 403)
        code = ErrorCode::auth;
    else if (error.status >= 400)
        code = ErrorCode::http_status;
    return Error{code, error.message, remote::account_error_json(error)};
}

AccountCommands::AccountCommands(AccountHost& host, AccountTokens& tokens, AccountCommandsOptions options)
    : host_(host), tokens_(tokens), options_(options) {}

AccountClient AccountCommands::client() {
    return AccountClient(host_.identity().relay_url, options_.limits);
}

Result<json> AccountCommands::tos() {
    return guarded("command account_tos", [&]() -> Result<json> {
        const auto version = client().fetch_web_info();
        if (const auto* failure = std::get_if<AccountError>(&version)) return account_command_error(*failure);
        return std::get<std::string>(version);
    });
}

Result<json> AccountCommands::register_account(const std::string& email, const std::string& password,
                                               const std::string& tos_version) {
    return guarded("command account_register", [&] {
        return answered(client().register_account(trim_white_space(email), password, tos_version), nullptr);
    });
}

Result<json> AccountCommands::verify(const std::string& email, const std::string& code) {
    return guarded("command account_verify", [&] {
        return answered(client().verify_email(trim_white_space(email), trim_white_space(code)), nullptr);
    });
}

Result<json> AccountCommands::resend(const std::string& email) {
    return guarded("command account_resend",
                   [&] { return answered(client().resend_code(trim_white_space(email)), nullptr); });
}

Result<json> AccountCommands::link(const std::string& email, const std::string& password) {
    return guarded("command account_link", [&] { return linked(email, password); });
}

Result<json> AccountCommands::linked(const std::string& email, const std::string& password) {
    // One copy serves the whole request, so the relay address and device id belong together even
    // if the saved identity changes meanwhile.
    const LinkIdentity identity = host_.identity();
    const std::string address = trim_white_space(email);
    const auto outcome =
        AccountClient(identity.relay_url, options_.limits).link_account(address, password, identity.device_id,
                                                                        account_device_name());
    if (const auto* failure = std::get_if<AccountError>(&outcome)) return account_command_error(*failure);
    const auto& link = std::get<remote::AccountLink>(outcome);

    // The device id stored is the one the service answered with, not the one sent.
    bool saved = host_.store_link(link.device_id, link.decoder_secret, address);
    // The pauses come without the phone-link lock, so the transmit guard's tick goes on.
    for (int retry = 0; !saved && retry < kLinkSaveRetries; ++retry) {
        std::this_thread::sleep_for(options_.save_pause);
        saved = host_.save();
    }
    // Memory keeps the link, so a later save of the phone link writes it.
    if (!saved) return account_command_error(AccountError{0, std::nullopt, kLinkNotSaved, false});

    // A new link: the next fetch may go at once.
    host_.update_token_book([](TokenBook& book) {
        // Lifts the back-off that failures under an earlier link left behind. in_flight is not
        // touched, as it belongs to a fetch that may be under way.
        book.refresh_after = 0;
        book.failures = 0;
        book.retry_at.reset();
    });
    // Read once, so the state shown and the fetch below follow the same answer.
    const bool enabled = host_.enabled();
    program_log_line("app", "signed in to an account inside the Decoder: linked");
    if (enabled)
        host_.show_link_state({remote::LinkStateKind::initial, {}});
    else
        host_.show_state();
    if (enabled) tokens_.refresh();
    return address;
}

Result<json> AccountCommands::email() {
    const LinkIdentity identity = host_.identity();
    // Both are needed: a token fetch refused as unauthorized clears the secret alone, and the
    // address left behind must not pass for a linked account.
    if (identity.decoder_secret.empty() || identity.account_email.empty()) return nullptr;
    return identity.account_email;
}

}  // namespace wyr::phone
