#pragma once
// The account service on the relay fake's host, and the phone link as the account side sees
// it, in memory: what was stored, shown and handed over, and saves that fail on cue.
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "account_client.hpp"
#include "account_host.hpp"
#include "relay_fake.hpp"

namespace wyr::phone::testing {

// Short enough that a stalled answer costs a test little.
inline AccountLimits quick_limits() {
    AccountLimits limits;
    limits.total_timeout = std::chrono::milliseconds(400);
    limits.connect_timeout = std::chrono::milliseconds(400);
    return limits;
}

// The account service on the relay's own host, as in the field.
struct AccountService {
    wyr::testing::TrustedCa trusted;
    remote::testing::RelayFake relay{trusted.ca.leaf({"127.0.0.1", "localhost"})};

    // The URL is wss://127.0.0.1:PORT/ws.
    std::string port() const {
        const std::string url = relay.url();
        const auto colon = url.rfind(':');
        return url.substr(colon + 1, url.size() - colon - 1 - 3);
    }
    std::string other_host(std::string_view path) const { return "https://localhost:" + port() + std::string(path); }
};

class FakeAccountHost : public AccountHost {
public:
    LinkIdentity identity() override {
        const std::lock_guard lock(mutex);
        if (broken) throw std::runtime_error("the record is broken");
        return saved;
    }
    bool store_link(const std::string& device_id, const std::string& decoder_secret,
                    const std::string& account_email) override {
        {
            const std::lock_guard lock(mutex);
            saved.device_id = device_id;
            saved.decoder_secret = decoder_secret;
            saved.account_email = account_email;
        }
        return save();
    }
    bool store_decoder_secret(const std::string& decoder_secret) override {
        {
            const std::lock_guard lock(mutex);
            saved.decoder_secret = decoder_secret;
        }
        return save();
    }
    bool save() override {
        const std::lock_guard lock(mutex);
        ++save_attempts;
        if (failing_saves > 0) {
            --failing_saves;
            return false;
        }
        on_disk = saved;
        return true;
    }
    void update_token_book(const std::function<void(TokenBook&)>& change) override {
        const std::lock_guard lock(mutex);
        change(book);
    }
    TokenBook token_book() {
        const std::lock_guard lock(mutex);
        return book;
    }
    bool enabled() override { return switched_on.load(); }
    void show_link_state(const remote::LinkState& state) override {
        const std::lock_guard lock(mutex);
        shown.push_back(state);
        ++events;
    }
    void show_state() override {
        const std::lock_guard lock(mutex);
        ++events;
    }
    void use_token(const std::string& token) override {
        const std::lock_guard lock(mutex);
        tokens.push_back(token);
    }
    void stop_relay() override { ++relay_stops; }
    std::uint64_t pairing_generation() override { return generation.load(); }

    std::vector<remote::LinkState> shown_states() {
        const std::lock_guard lock(mutex);
        return shown;
    }

    std::mutex mutex;
    LinkIdentity saved{"", "dec-1", "", ""};
    LinkIdentity on_disk;
    TokenBook book;
    int failing_saves = 0;
    bool broken = false;  // identity() throws
    int save_attempts = 0;
    std::atomic<int> events{0};  // read by the test while a refresh thread may add to it
    std::vector<remote::LinkState> shown;
    std::vector<std::string> tokens;
    std::atomic<int> relay_stops{0};
    std::atomic<bool> switched_on{true};
    std::atomic<std::uint64_t> generation{1};
};

}  // namespace wyr::phone::testing
