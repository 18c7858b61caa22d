#pragma once
// The phone link's record as the account side reaches it: the saved identity, the token
// bookkeeping the tick reads, the link state, and the relay link a token goes to.
#include "account_host.hpp"
#include "wyr_app.hpp"

namespace wyr::phone {

class WyrAppHost final : public AccountHost {
public:
    explicit WyrAppHost(WyrApp& app) : app_(app) {}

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
