#pragma once
// What the account commands and the token tasks need of the phone link (WyrApp): the saved
// identity, the token bookkeeping that its tick reads, the link state the page and the phones
// see, and the relay link to hand a token to. Each operation takes the phone-link lock for
// itself alone and never holds it across a request or a pause.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "wyr/remote/service.hpp"

namespace wyr::phone {

struct LinkIdentity {
    std::string relay_url;  // the saved one, else the default relay
    std::string device_id;
    std::string decoder_secret;  // empty while the decoder is not linked
    std::string account_email;
};

// What the token fetches leave behind.
struct TokenBook {
    std::int64_t refresh_after = 0;  // Unix seconds from the last token; 0 before the first
    std::optional<std::chrono::steady_clock::time_point> retry_at;  // no fetch before it
    std::uint32_t failures = 0;  // failed fetches in a row
    bool in_flight = false;
};

class AccountHost {
public:
    virtual ~AccountHost() = default;

    // The saved identity, loaded (and repaired) on first use.
    virtual LinkIdentity identity() = 0;
    // Replaces device id, decoder secret and account e-mail together and saves the identity;
    // false when the file could not be written (memory keeps the new values all the same).
    virtual bool store_link(const std::string& device_id, const std::string& decoder_secret,
                            const std::string& account_email) = 0;
    // Replaces the decoder secret alone (empty: the service no longer knows this decoder) and
    // saves; false as above.
    virtual bool store_decoder_secret(const std::string& decoder_secret) = 0;
    // Saves what memory holds once more; false as above.
    virtual bool save() = 0;
    // Runs `change` on the bookkeeping with the phone-link lock held.
    virtual void update_token_book(const std::function<void(TokenBook&)>& change) = 0;
    // The phone feature is switched on.
    virtual bool enabled() = 0;
    // Sets the remote service's link state, emits "wyrapp-state" and carries out what the
    // service returns (a disarm when the new state stops the phone's commands).
    virtual void show_link_state(const remote::LinkState& state) = 0;
    // Emits "wyrapp-state" as the state is.
    virtual void show_state() = 0;
    // A new account token: to the running relay client, else a relay link started with it.
    virtual void use_token(const std::string& token) = 0;
    // Stops the relay link: the service dropped this decoder.
    virtual void stop_relay() = 0;
    // Raised by each pairing start; a claim poll of an older pairing ends.
    virtual std::uint64_t pairing_generation() = 0;
};

}  // namespace wyr::phone
