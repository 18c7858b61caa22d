#pragma once
// The phone link (WyrApp) as the account side uses it: each operation one hold of the
// phone-link lock, events and the remote service's outputs after it is released.
#include "account_host.hpp"
#include "wyr_app.hpp"

namespace wyr::phone {

class PhoneLinkAccountHost final : public AccountHost {
public:
    explicit PhoneLinkAccountHost(WyrApp& app) : app_(app) {}

    LinkIdentity identity() override;
    bool store_link(const std::string& device_id, const std::string& decoder_secret,
                    const std::string& account_email) override;
    bool store_decoder_secret(const std::string& decoder_secret) override;
    bool save() override;
    void update_token_book(const std::function<void(TokenBook&)>& change) override;
    bool enabled() override;
    void show_link_state(const remote::LinkState& state) override;
    void show_state() override;
    void use_token(const std::string& token) override;
    void stop_relay() override;
    std::uint64_t pairing_generation() override;

private:
    WyrApp& app_;
};

}  // namespace wyr::phone
