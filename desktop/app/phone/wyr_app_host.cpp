/*
 * Gives the account side its access to the phone link's record, each method doing its work in one
 * short hold of the phone-link lock. Methods that touch the saved identity load it first, so they
 * also work before anything else has read the file. Events and service outputs are handled only
 * after the lock is released.
 */
#include "wyr_app_host.hpp"

namespace wyr::phone {

// Returns copies, so the caller can go on to a network request without the lock. The default relay
// fills in for an empty one in the result only; the record keeps its empty text.
LinkIdentity WyrAppHost::identity() {
    return app_.locked([&](WyrAppRecord& r) {
        app_.load_saved(r);
        const std::string relay = r.saved.relay_url.empty() ? app_.setup().default_relay_url : r.saved.relay_url;
        return LinkIdentity{relay, r.saved.device_id, r.saved.decoder_secret, r.saved.account_email};
    });
}

// The record changes before the save, so on false the new link still holds in memory and a later
// save() tries it again.
bool WyrAppHost::store_link(const std::string& device_id, const std::string& decoder_secret,
                            const std::string& account_email) {
    return app_.locked([&](WyrAppRecord& r) {
        app_.load_saved(r);
        r.saved.device_id = device_id;
        r.saved.decoder_secret = decoder_secret;
        r.saved.account_email = account_email;
        return app_.save_saved(r.saved);
    });
}

bool WyrAppHost::store_decoder_secret(const std::string& decoder_secret) {
    return app_.locked([&](WyrAppRecord& r) {
        app_.load_saved(r);
        r.saved.decoder_secret = decoder_secret;
        return app_.save_saved(r.saved);
    });
}

bool WyrAppHost::save() {
    return app_.locked([&](WyrAppRecord& r) {
        app_.load_saved(r);
        return app_.save_saved(r.saved);
    });
}

// `change` edits a copy that is written back in the same hold, so no other update comes between.
// It runs under the lock, which is not recursive: calling another method of this class from it
// would deadlock.
void WyrAppHost::update_token_book(const std::function<void(TokenBook&)>& change) {
    app_.locked([&](WyrAppRecord& r) {
        TokenBook book{r.refresh_after, r.retry_at, r.token_failures, r.token_fetch_in_flight};
        change(book);
        r.refresh_after = book.refresh_after;
        r.retry_at = book.retry_at;
        r.token_failures = book.failures;
        r.token_fetch_in_flight = book.in_flight;
    });
}

bool WyrAppHost::enabled() {
    return app_.locked([](WyrAppRecord& r) { return r.service.enabled(); });
}

void WyrAppHost::show_link_state(const remote::LinkState& state) {
    // Outputs and snapshot come from the same hold, so the state shown is the one that produced
    // the outputs.
    auto [outputs, snapshot] = app_.locked([&](WyrAppRecord& r) {
        auto out = r.service.set_link_state(state);
        return std::pair(std::move(out), r.service.link_status());
    });
    app_.emit_state(snapshot);
    app_.apply_outputs(std::move(outputs));
}

void WyrAppHost::show_state() {
    app_.emit_state(app_.locked([](WyrAppRecord& r) { return r.service.link_status(); }));
}

// The check for a client and the start share one hold, so two tokens arriving together cannot both
// find no client.
void WyrAppHost::use_token(const std::string& token) {
    app_.locked([&](WyrAppRecord& r) {
        // Lock order: the phone link's, then the relay client's own inside set_account_token.
        if (r.client) r.client->set_account_token(token);
        else app_.start_remote_link(r, token);
    });
}

void WyrAppHost::stop_relay() {
    app_.stop_remote_link();
}

std::uint64_t WyrAppHost::pairing_generation() {
    return app_.locked([](WyrAppRecord& r) { return r.pairing_generation; });
}

}  // namespace wyr::phone
