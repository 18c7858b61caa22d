/*
 * Carries out the account side's reads and changes on the phone link's record, inside app_.locked.
 * Values leave a hold as copies, and state events and service outputs are passed on once it has
 * ended. The two store operations load the saved identity before they change it and write it
 * within the same hold.
 */
#include "account_phone_link.hpp"

namespace wyr::phone {

LinkIdentity PhoneLinkAccountHost::identity() {
    return app_.locked([&](WyrAppRecord& record) {
        app_.load_saved(record);
        const Saved& saved = record.saved;
        // An empty saved address stands for the default. Only the returned copy is filled in, so
        // the record keeps it empty.
        return LinkIdentity{saved.relay_url.empty() ? app_.setup().default_relay_url : saved.relay_url,
                            saved.device_id, saved.decoder_secret, saved.account_email};
    });
}

bool PhoneLinkAccountHost::store_link(const std::string& device_id, const std::string& decoder_secret,
                                      const std::string& account_email) {
    // All three values change in one hold, so identity() cannot return the new device id with the
    // old secret.
    return app_.locked([&](WyrAppRecord& record) {
        app_.load_saved(record);
        record.saved.device_id = device_id;
        record.saved.decoder_secret = decoder_secret;
        record.saved.account_email = account_email;
        return app_.save_saved(record.saved);
    });
}

bool PhoneLinkAccountHost::store_decoder_secret(const std::string& decoder_secret) {
    return app_.locked([&](WyrAppRecord& record) {
        app_.load_saved(record);
        record.saved.decoder_secret = decoder_secret;
        return app_.save_saved(record.saved);
    });
}

bool PhoneLinkAccountHost::save() {
    // No load here: this repeats a save whose values are already in memory.
    return app_.locked([&](WyrAppRecord& record) { return app_.save_saved(record.saved); });
}

void PhoneLinkAccountHost::update_token_book(const std::function<void(TokenBook&)>& change) {
    app_.locked([&](WyrAppRecord& record) {
        // Copy, change and write-back share one hold. Otherwise two refresh() calls could both
        // read in_flight as false and both fetch.
        TokenBook book{record.refresh_after, record.retry_at, record.token_failures, record.token_fetch_in_flight};
        change(book);
        record.refresh_after = book.refresh_after;
        record.retry_at = book.retry_at;
        record.token_failures = book.failures;
        record.token_fetch_in_flight = book.in_flight;
    });
}

bool PhoneLinkAccountHost::enabled() {
    return app_.locked([](WyrAppRecord& record) { return record.service.enabled(); });
}

void PhoneLinkAccountHost::show_link_state(const remote::LinkState& state) {
    remote::ServiceOutputs outputs;
    // The snapshot is read after the change in the same hold, so the event shows the state this
    // call set.
    const remote::WyrAppSnapshot snapshot = app_.locked([&](WyrAppRecord& record) {
        outputs = record.service.set_link_state(state);
        return record.service.link_status();
    });
    app_.emit_state(snapshot);
    app_.apply_outputs(std::move(outputs));
}

void PhoneLinkAccountHost::show_state() {
    app_.emit_state(app_.locked([](WyrAppRecord& record) { return record.service.link_status(); }));
}

void PhoneLinkAccountHost::use_token(const std::string& token) {
    app_.locked([&](WyrAppRecord& record) {
        // The relay client's own lock comes after the phone link's.
        if (record.client)
            record.client->set_account_token(token);
        else
            app_.start_remote_link(record, token);
    });
}

void PhoneLinkAccountHost::stop_relay() {
    // The move leaves record.client null at once, while stop() runs after the lock is released.
    std::shared_ptr<remote::RelayClient> client = app_.locked([](WyrAppRecord& record) { return std::move(record.client); });
    if (client) client->stop();
}

std::uint64_t PhoneLinkAccountHost::pairing_generation() {
    return app_.locked([](WyrAppRecord& record) { return record.pairing_generation; });
}

}  // namespace wyr::phone
